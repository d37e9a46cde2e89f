// The main job: the engine, hosted as "OrvLive", composes the Direct3D demo game with a picture
// and a text line and records them with the computer's sound (a tone) through the encoder
// process into the given folder. Runs under the test services (scripts/services).
//   orv_engine_main_job SECONDS FOLDER        exit 0 when the recording was written
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/tests/support/LiveProgram.h"

int main(int argc, char** argv) {
  if (argc != 3 || atoi(argv[1]) <= 0) {
    fprintf(stderr, "usage: %s SECONDS FOLDER\n", argv[0]);
    return 2;
  }
  if (!getenv("ORV_BIN_DIR") || !getenv("ORV_TEST_DIR")) {
    fprintf(stderr, "set ORV_BIN_DIR (build/bin) and ORV_TEST_DIR (build/tests)\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int seconds = atoi(argv[1]);
  std::error_code ec;
  std::filesystem::create_directories(argv[2], ec);
  std::string folder = std::filesystem::absolute(argv[2], ec).string();
  if (folder.empty() || folder.back() != '/') folder += '/';

  enctest::EncoderHarness hs;
  enginetest::LiveProgram live(hs);
  auto fail = [&](const char* what) {
    fprintf(stderr, "%s\n%s\n", what, hs.Logs().c_str());
    return 1;
  };
  if (!live.Ready()) return fail("cannot prepare the program folder");
  const std::string picture = live.MakePicture(320, 180);
  if (picture.empty()) return fail("cannot make the picture (ffmpeg)");
  if (!live.StartGame(1280, 720, seconds + 60)) return fail("the Direct3D demo game did not show its window");
  hs.StartTone(seconds + 10);
  if (!live.StartDriver()) return fail("cannot start the engine's host");
  // The scene over a 640 x 360 preview: the game in full, a picture top right, a text line.
  if (!live.AddGameAndWaitForIt(std::chrono::seconds(30))) return fail("the game layer did not find the game");
  if (live.Do("picture 440 20 180 101 " + picture) != "0") return fail("the picture layer was refused");
  if (live.Do("text 20 20 400 24 10 FFE040 Quilsta live: D3D9 demo") != "0")
    return fail("the text layer was refused");
  // Record (type 1), FLV, 1280 x 720, 30 fps.
  if (live.Do("setting 1 0 4 4 " + folder) != "0") return fail("the recording settings were refused");
  if (live.Do("start").rfind("0 ", 0) != 0) return fail("the recording did not start");
  printf("recording %d s of the game scene at 1280x720, 30 fps into %s\n", seconds, folder.c_str());
  fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  if (live.Do("stop").rfind("0 ", 0) != 0) return fail("the recording did not stop");
  live.driver.reset();
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) {
      printf("wrote %s\n", e.path().c_str());
      ++files;
    }
  return files > 0 ? 0 : fail("no recording was written");
}
