// The engine hosted as the main program for end-to-end runs: the live driver copied as
// "OrvLive" into the encoder harness's program folder, with a Services.ini whose upload server
// is this machine, and the game scene (the Direct3D demo, a picture, a text line) it records.
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "base/shm/tests/ShmPeer.h"
#include "testbed/encoderstand/EncoderFixture.h"
#include "platform/win/process.h"
#include "platform/window/window.h"
#include "testbed/common/Ports.h"
#include "testbed/common/RunTool.h"

namespace enginetest {

class LiveProgram {
 public:
  explicit LiveProgram(enctest::EncoderHarness& h) : m_prog(h.ProgramFolder()) {
    std::error_code ec;
    std::filesystem::copy_file(std::string(getenv("ORV_TEST_DIR")) + "/engine_live_driver", m_prog + "OrvLive", ec);
    uint16_t check = 0;
    m_checkFd = testbed::ListenLoopback(16, &check);
    std::ofstream(m_prog + "Services.ini") << "[Upload]\nServers=127.0.0.1\nServer=127.0.0.1\nCheckPort=" << check
                                           << "\nSpeedTestPort=" << testbed::ClosedPort() << "\n";
    m_ready = !ec && m_checkFd >= 0;
  }
  ~LiveProgram() {
    driver.reset();
    EndGame();
    if (m_checkFd >= 0) close(m_checkFd);
  }
  bool Ready() const { return m_ready; }
  std::string Folder() const { return m_prog; }

  // Starts the driver ("hello" answered).
  bool StartDriver() {
    setenv("LD_LIBRARY_PATH", getenv("ORV_BIN_DIR"), 1);
    driver = std::make_unique<shmtest::Peer>(std::vector<std::string>{}, m_prog + "OrvLive");
    unsetenv("LD_LIBRARY_PATH");
    return driver->Started();
  }
  std::string Do(const std::string& cmd) { return driver->Do(cmd, std::chrono::seconds(20)); }

  // The Direct3D demo at w x h, 30 fps, for at most `seconds`; its window, 0 when none appeared.
  HWND StartGame(int w, int h, int seconds) {
    const std::string title = "Quilsta demo " + std::to_string(getpid());
    m_game = platform::StartProcess(std::string(getenv("ORV_BIN_DIR")) + "/orv_d3d9_demo",
                                    {"--width", std::to_string(w), "--height", std::to_string(h), "--fps", "30",
                                     "--title", title, "--seconds", std::to_string(seconds)});
    HWND hwnd = 0;
    for (int i = 0; m_game > 0 && i < 100 && !hwnd; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      hwnd = platform::FindWindow("OrvD3D9Demo", title);
    }
    return hwnd;
  }
  void EndGame() {
    if (m_game > 0) {
      platform::TerminateProcess(m_game);
      platform::WaitForProcessExit(m_game, 5000);
    }
    m_game = 0;
  }
  // Adds the game layer on the Direct3D demo and waits for its running report.
  bool AddGameAndWaitForIt(std::chrono::seconds limit) {
    if (Do("game Quilsta D3D9 Demo") != "0") return false;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (Do("gamestatus") == "1") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // A picture file of w x h made by ffmpeg; its path, empty on failure.
  std::string MakePicture(int w, int h) {
    const std::string path = m_prog + "scene_picture.png";
    const int rc = testbed::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h), "-frames:v",
                                     "1", path});
    return rc == 0 ? path : std::string();
  }

  std::unique_ptr<shmtest::Peer> driver;

 private:
  std::string m_prog;
  int m_checkFd = -1;
  pid_t m_game = 0;
  bool m_ready = false;
};

}  // namespace enginetest
