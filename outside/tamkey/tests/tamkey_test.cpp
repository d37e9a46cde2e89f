// The hotkey library against the real X server: keys typed with xdotool (XTEST, as a keyboard
// would), a demo game window of another process as the message window, an in-process surface,
// and a Qt edit field of a third client that must keep receiving every key.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/tamkey/Tamkey.h"
#include "outside/tamkey/tests/HotkeyTestKit.h"
#include "platform/window/keys.h"
#include "platform/window/surface.h"
#include "platform/window/tests/TestUtil.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

using namespace platform;
using namespace hotkeytest;

namespace {

constexpr unsigned kQtKeyF9 = 0x01000038;
constexpr unsigned kQtKeyDelete = 0x01000007;

// Hotkey messages the demo game logged ("msg 1001 INDEX 0").
std::vector<int> GameHotkeys(const std::string& log) {
  std::vector<int> out;
  for (const std::string& l : wtest::Lines(log)) {
    unsigned long long id = 0, wp = 0;
    long long lp = 0;
    if (sscanf(l.c_str(), "msg %llu %llu %lld", &id, &wp, &lp) == 3 && id == 2025 - WM_USER)
      out.push_back(static_cast<int>(wp));
  }
  return out;
}

// Key presses (Qt key, auto-repeat flag) and texts the edit field logged.
struct EditLog {
  std::vector<std::pair<unsigned, int>> keys;
  std::string text;
};
EditLog ReadEditLog(const std::string& log) {
  EditLog out;
  for (const std::string& l : wtest::Lines(log)) {
    unsigned key = 0;
    int repeat = 0;
    if (sscanf(l.c_str(), "key 0x%x %d", &key, &repeat) == 2) out.keys.emplace_back(key, repeat);
    if (l.rfind("text ", 0) == 0) out.text = l.substr(5);
  }
  return out;
}

int CountKey(const EditLog& log, unsigned key, int repeat) {
  return static_cast<int>(std::count(log.keys.begin(), log.keys.end(), std::make_pair(key, repeat)));
}

// The Qt edit field, focused, in its own process.
struct EditField {
  pid_t pid = -1;
  std::string log;
  unsigned long window = 0;

  bool Start(const std::string& logPath) {
    log = logPath;
    pid = StartProcess(std::string(getenv("ORV_TEST_DIR")) + "/tamkey_edit_probe", {logPath});
    if (pid <= 0) return false;
    if (!wtest::WaitFor([&] {
          for (const std::string& l : wtest::Lines(log))
            if (sscanf(l.c_str(), "ready %lu", &window) == 1) return true;
          return false;
        }, 20000))
      return false;
    return Xdotool({"windowfocus", "--sync", std::to_string(window)});
  }
  ~EditField() {
    if (pid > 0) {
      TerminateProcess(pid);
      WaitForProcessExit(pid, 5000);
    }
  }
};

class TamkeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr);
    ASSERT_TRUE(EnableAutoRepeat());
    SetKeyCode(MakeHotKey(VK_F9), MakeHotKey(VK_F8), MakeHotKey(VK_F7));
    SetGameLiveStatus(FALSE);
  }
  void TearDown() override {
    UninstallHook();
    SetMsgWnd(0);
  }
  testbed::TempDir tmp;
};

TEST_F(TamkeyTest, PressesReachTheGameWindowOnceWhileTheFocusedEditFieldKeepsItsKeys) {
  wtest::Demo game;
  ASSERT_TRUE(game.Start(tmp.file("game.log"), {"--x", "900", "--y", "100", "--width", "200", "--height", "150"}));
  EditField edit;
  ASSERT_TRUE(edit.Start(tmp.file("edit.log")));

  ASSERT_TRUE(InstallHook(0));
  EXPECT_TRUE(InstallHook(0)) << "a second install keeps the running watch";
  SetMsgWnd(game.hwnd);

  // Two taps: two messages with index 0.
  ASSERT_TRUE(Xdotool({"key", "F9"}));
  ASSERT_TRUE(Xdotool({"key", "F9"}));
  EXPECT_TRUE(wtest::WaitFor([&] { return GameHotkeys(game.log).size() >= 2; }, 10000));
  EXPECT_EQ(GameHotkeys(game.log), (std::vector<int>{0, 0}));

  // A 1.5 s hold repeats in the edit field and still posts once.
  ASSERT_TRUE(Xdotool({"keydown", "F9"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(Xdotool({"keyup", "F9"}));
  EXPECT_TRUE(wtest::WaitFor([&] { return GameHotkeys(game.log).size() >= 3; }, 10000));

  // The edit field received F9 and Delete: "abc", Home, Delete leaves "bc".
  ASSERT_TRUE(Xdotool({"type", "abc"}));
  ASSERT_TRUE(Xdotool({"key", "Home", "Delete"}));
  EXPECT_TRUE(wtest::WaitFor([&] { return ReadEditLog(edit.log).text == "bc"; }, 10000))
      << "text: " << ReadEditLog(edit.log).text;
  // Delete is also the fixed remove-layer hotkey; nothing was taken from the field for it.
  EXPECT_TRUE(wtest::WaitFor([&] { return GameHotkeys(game.log).size() >= 4; }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const EditLog keys = ReadEditLog(edit.log);
  // Two taps, the hold's press and its repeats (delivered as presses to the field).
  const int f9 = CountKey(keys, kQtKeyF9, 0) + CountKey(keys, kQtKeyF9, 1);
  EXPECT_GE(f9, 6) << "every F9 press, and the hold's repeats, reached the focused field";
  EXPECT_EQ(CountKey(keys, kQtKeyDelete, 0), 1);
  EXPECT_EQ(GameHotkeys(game.log), (std::vector<int>{0, 0, 0, 4}));
}

TEST_F(TamkeyTest, IndexesOfEveryKeyToAnInProcessSurface) {
  SurfaceInbox inbox;
  ASSERT_NE(inbox.handle, 0u);
  ASSERT_TRUE(InstallHook(0));
  SetMsgWnd(inbox.handle);
  SetKeyCode(MakeHotKey('S', HOTKEYF_CONTROL), MakeHotKey(VK_F8), MakeHotKey(VK_F7, HOTKEYF_SHIFT));

  struct Case {
    const char* keys;
    int index;  // -1: no message
  };
  const Case cases[] = {
      {"ctrl+s", 0}, {"s", -1},   {"F9", -1},       {"F8", 2},      {"ctrl+F8", -1}, {"shift+F7", 3},
      {"F7", -1},    {"Delete", 4}, {"Up", 5},       {"Down", 6},    {"Left", 7},     {"Right", 8},
      {"F10", 9},    {"shift+F10", -1}, {"a", -1},
  };
  std::vector<std::pair<UINT, WPARAM>> expected;
  for (const Case& c : cases) {
    ASSERT_TRUE(Xdotool({"key", c.keys}));
    if (c.index >= 0) expected.emplace_back(2025u, static_cast<WPARAM>(c.index));
    EXPECT_TRUE(wtest::WaitFor([&] { return inbox.Take().size() >= expected.size(); }, 10000)) << c.keys;
  }
  // While the game is live the start/stop key sends 1.
  SetGameLiveStatus(TRUE);
  ASSERT_TRUE(Xdotool({"key", "ctrl+s"}));
  expected.emplace_back(2025u, 1u);
  EXPECT_TRUE(wtest::WaitFor([&] { return inbox.Take().size() >= expected.size(); }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(inbox.Take(), expected);

  // After UninstallHook nothing is posted any more.
  EXPECT_TRUE(UninstallHook());
  ASSERT_TRUE(Xdotool({"key", "F8"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(inbox.Take().size(), expected.size());
}

}  // namespace
