// OrvUiStand's settings dialog from a fresh program folder on the X server, over the real
// engine and the test sound server, driven from outside with xdotool as a user would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A program folder of its own: the stand copied (its folder is where it looks for its settings),
// everything else of build/bin linked, no settings files.
void MakeProgramFolder(const std::string& dir) {
  const fs::path bin = std::getenv("ORV_BIN_DIR") ? std::getenv("ORV_BIN_DIR") : ".";
  for (const auto& e : fs::directory_iterator(bin)) {
    const std::string name = e.path().filename().string();
    if (name == "OrvLive.cfg" || name == "userinfo.ini" || name == "FirstStart.ini" || name == "Wnd.cfg" ||
        name == "Log" || name.find(".log") != std::string::npos || name == "OrvUiStand")
      continue;
    fs::create_symlink(e.path(), fs::path(dir) / name);
  }
  fs::copy_file(bin / "OrvUiStand", fs::path(dir) / "OrvUiStand");
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The stand as a child process; its standard output read line by line.
class Stand {
 public:
  Stand(const std::string& dir, const std::vector<std::string>& args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> all{dir + "/OrvUiStand"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    m_fd = fds[0];
  }
  ~Stand() {
    Stop();
    if (m_fd >= 0) close(m_fd);
  }

  // The first line from now on (or already read and not taken) that starts with prefix.
  bool WaitLine(const std::string& prefix, std::string* line = nullptr, int timeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      for (size_t i = m_next; i < m_lines.size(); ++i)
        if (m_lines[i].rfind(prefix, 0) == 0) {
          m_next = i + 1;
          if (line) *line = m_lines[i];
          return true;
        }
      m_next = m_lines.size();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
  }

  // Latest rectangle of an element of a window (reads what is there to read first).
  bool Element(const std::string& window, const std::string& name, Rect* r) {
    while (ReadSome(200)) {
    }
    const std::string prefix = "element " + window + " " + name + " ";
    for (size_t i = m_lines.size(); i-- > 0;)
      if (m_lines[i].rfind(prefix, 0) == 0) {
        std::istringstream in(m_lines[i].substr(prefix.size()));
        return static_cast<bool>(in >> r->x >> r->y >> r->w >> r->h);
      }
    return false;
  }

  // Reads what is there and forgets it: later waits see only newer lines.
  void Drain() {
    while (ReadSome(300)) {
    }
    m_next = m_lines.size();
  }

  int Stop() {
    if (m_pid <= 0) return m_status;
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return m_status = -1;
  }

  const std::vector<std::string>& Lines() const { return m_lines; }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    if (m_fd < 0 || poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = read(m_fd, buf, sizeof buf);
    if (n <= 0) return false;
    m_partial.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = m_partial.find('\n')) != std::string::npos) {
      m_lines.push_back(m_partial.substr(0, nl));
      m_partial.erase(0, nl + 1);
    }
    return true;
  }

  pid_t m_pid = -1;
  int m_fd = -1;
  int m_status = -1;
  std::string m_partial;
  std::vector<std::string> m_lines;
  size_t m_next = 0;
};

void Xdo(const std::vector<std::string>& args) {
  std::vector<std::string> all{"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  ASSERT_EQ(testbed::RunTool(all), 0);
}

// Clicks the middle of a window's element as the stand last reported it.
void ClickElement(Stand& stand, const std::string& window, const std::string& name) {
  Rect r;
  ASSERT_TRUE(stand.Element(window, name, &r)) << window << " " << name;
  Xdo({"mousemove", "--sync", std::to_string(r.x + r.w / 2), std::to_string(r.y + r.h / 2), "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

std::string CfgValue(const std::string& dir, const std::string& key) {
  std::ifstream in(dir + "/OrvLive.cfg");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "<absent>";
}

class StandConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    MakeProgramFolder(m_dir.path());
  }
  testbed::TempDir m_dir;
};

}  // namespace

// Fresh program folder: ok untouched stores the microphone in use (the first one) and a second
// start selects it again.
TEST_F(StandConfig, UntouchedOkKeepsTheFirstMicrophone) {
  std::string first;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Stand stand(m_dir.path(), {"settings"});
    ASSERT_TRUE(stand.WaitLine("element MainConfigDlg ok "));
    ClickElement(stand, "MainConfigDlg", "device");
    ClickElement(stand, "MainConfigDlg", "ok");
    ASSERT_TRUE(stand.WaitLine("closed settings 1"));
    EXPECT_EQ(stand.Stop(), 0);
    const std::string mic = CfgValue(m_dir.path(), "AudioDeviceName");
    if (run == 0) {
      first = mic;
      EXPECT_NE(mic, "");
      EXPECT_NE(mic, "<absent>");
    } else {
      EXPECT_EQ(mic, first);
    }
  }
}

// Keys typed into the hotkey boxes with xdotool: the value the hotkey library compares, the
// reserved keys refused without a word, a conflict refused with the prompt; after ok the new
// start key reaches the stand's message window once per press.
TEST_F(StandConfig, HotkeyBoxesByKeyboard) {
  {
    std::ofstream(m_dir.file("OrvLive.cfg")) << "[Parameter]\nConfigTab=3\nStartHotKey=121\nStatusSwitchHotKey=119\n";
  }
  Stand stand(m_dir.path(), {});
  ASSERT_TRUE(stand.WaitLine("element Stand set "));
  // One after another: each dialog starts from what the last ok stored.
  struct Row {
    const char* name;
    const char* box;
    const char* key;
    const char* start;
    const char* status;
    bool prompt;
  } rows[] = {
      {"F9", "start", "F9", "120", "119", false},
      {"ctrl+F8", "status", "ctrl+F8", "120", "131191", false},
      {"shift+1", "start", "shift+1", "65585", "131191", false},
      {"KP_Add", "start", "KP_Add", "107", "131191", false},
      {"semicolon", "status", "semicolon", "107", "186", false},
      {"Left", "start", "Left", "107", "186", false},
      {"Delete", "status", "Delete", "107", "186", false},
      {"status = start", "status", "KP_Add", "107", "186", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ClickElement(stand, "Stand", "set");
    ASSERT_TRUE(stand.WaitLine("element MainConfigDlg " + std::string(r.box) + " "));
    ClickElement(stand, "MainConfigDlg", r.box);
    Xdo({"key", "--clearmodifiers", r.key});
    if (r.prompt) {
      ASSERT_TRUE(stand.WaitLine("element ExitPrompt sure "));
      ClickElement(stand, "ExitPrompt", "sure");
    }
    ClickElement(stand, "MainConfigDlg", "ok");
    ASSERT_TRUE(stand.WaitLine("closed settings 1"));
    EXPECT_EQ(CfgValue(m_dir.path(), "StartHotKey"), r.start);
    EXPECT_EQ(CfgValue(m_dir.path(), "StatusSwitchHotKey"), r.status);
  }
  // A new start key, then its presses at the message window.
  ClickElement(stand, "Stand", "set");
  ASSERT_TRUE(stand.WaitLine("element MainConfigDlg start "));
  ClickElement(stand, "MainConfigDlg", "start");
  Xdo({"key", "--clearmodifiers", "ctrl+F7"});
  ClickElement(stand, "MainConfigDlg", "ok");
  ASSERT_TRUE(stand.WaitLine("closed settings 1"));
  EXPECT_EQ(CfgValue(m_dir.path(), "StartHotKey"), "131190");
  stand.Drain();
  for (int i = 0; i < 3; ++i) {
    Xdo({"key", "--clearmodifiers", "ctrl+F7"});
    ASSERT_TRUE(stand.WaitLine("hotkey 0", nullptr, 10000)) << "press " << i;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::string extra;
  EXPECT_FALSE(stand.WaitLine("hotkey 0", &extra, 200));
  EXPECT_EQ(stand.Stop(), 0);
}
