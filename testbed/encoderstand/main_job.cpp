// The main job: a recording of a moving 1280x720 scene at 30 fps with the computer's sound
// (a tone) through the encoder process, the engine's side played by EncoderHarness, written
// into the given folder. Runs under the test services (scripts/services).
//   orv_main_job SECONDS FOLDER        exit 0 when the recording was written
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "testbed/encoderstand/EncoderFixture.h"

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
  constexpr int kWidth = 1280, kHeight = 720, kFps = 30, kQuality = 1;

  enctest::EncoderHarness hs;
  if (!hs.StartOrvLive()) {
    fprintf(stderr, "cannot start the \"OrvLive\" stand-in\n");
    return 1;
  }
  SM_APP_PARAM app = enctest::EncoderHarness::AppParam(1, 0, folder, kWidth, kHeight, kFps, kQuality);
  SM_INFO_PARAM info{};
  info.fVolBackground = info.fVolMicrophone = 1.0;
  info.bStart = 1;
  if (!hs.CreateBlocks(app, info, kWidth, kHeight)) {
    fprintf(stderr, "cannot create the shared blocks\n");
    return 1;
  }
  hs.StartPictures(kFps);
  hs.StartTone(seconds + 3);
  if (hs.StartEncoder() <= 0) {
    fprintf(stderr, "cannot start OrvEncoder\n");
    return 1;
  }
  printf("recording %d s of %dx%d at %d fps into %s\n", seconds, kWidth, kHeight, kFps, folder.c_str());
  fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  hs.SetRunFlag(0);
  int code = -1;
  if (!hs.WaitEncoder(60000, &code) || code != 0) {
    fprintf(stderr, "OrvEncoder: exit %d\n%s\n", code, hs.Logs().c_str());
    return 1;
  }
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) printf("wrote %s\n", e.path().c_str());
  return 0;
}
