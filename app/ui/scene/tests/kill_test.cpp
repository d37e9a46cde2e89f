// Wnd.cfg when its writer is killed at any moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "testbed/common/TempDir.h"

extern char** environ;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Six layers, one of each type, as the scene writes them.
const char* const kSixLayers =
    "[Root]\r\nCount=6\r\n"
    "[Wnd1]\r\nType=6\r\nPos=(0, 0)\r\nSize=(880, 495)\r\nGameName=MyGame\r\n"
    "[Wnd2]\r\nType=1\r\nPos=(10, 20)\r\nSize=(200, 40)\r\nTextContent=hello\r\nTextColor=255\r\nTextStyle=Arial\r\n"
    "TextSize=14\r\nTextBlod=1\r\nTextItalic=0\r\nTextUndeline=1\r\n"
    "[Wnd3]\r\nType=2\r\nPos=(30, 40)\r\nSize=(320, 180)\r\nPictureFile=/tmp/a.png\r\nPictureAlpha=0.250000\r\n"
    "[Wnd4]\r\nType=3\r\nPos=(50, 60)\r\nSize=(320, 180)\r\nVideoFile=/tmp/v.mp4\r\nVideoAlpha=0.000000\r\n"
    "[Wnd5]\r\nType=4\r\nPos=(70, 80)\r\nSize=(320, 240)\r\nCameraAlpha=0.500000\r\nbCameraBorder=1\r\n"
    "CameraBorderColor=65280\r\nCarmeraBorderSize=4\r\n"
    "[Wnd6]\r\nType=5\r\nPos=(90, 100)\r\nSize=(400, 300)\r\nRegionWnd=0\r\nRegionRect=(1, 2, 401, 302)\r\n"
    "RegionWndClass=\r\nRegionWndProgram=\r\n";

struct SceneKill : ::testing::Test {
  testbed::TempDir dir;
  std::string Cfg() const { return dir.path() + "/Wnd.cfg"; }
};

// A host killed while it saves never leaves half a file: every kill finds the whole scene.
TEST_F(SceneKill, KilledWhileSavingTheFileStaysWhole) {
  const std::string file = kSixLayers;
  std::ofstream(Cfg(), std::ios::binary) << file;
  const std::string helper = std::string(getenv("ORV_TEST_DIR")) + "/app_ui_scene_save_loop";
  int killed = 0;
  for (int i = 0; i < 200; ++i) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::string dirArg = dir.path();
    char* argv[] = {const_cast<char*>(helper.c_str()), dirArg.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, helper.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    char c;
    // Once it saves, kill it after a varying few hundred saves' time.
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
    }
    close(fds[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(200 + (i * 397) % 3000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    killed += WIFSIGNALED(status);
    ASSERT_EQ(ReadAll(Cfg()), file) << "kill " << i;
  }
  EXPECT_EQ(killed, 200);
}

}  // namespace
