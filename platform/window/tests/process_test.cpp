// The window layer seen from another process: finding the demo game's window, its geometry,
// posted messages, and message hooks loaded into it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/win/module.h"
#include "platform/window/window.h"
#include "testbed/common/TempDir.h"
#include "TestUtil.h"

using namespace platform;
using wtest::Demo;
using wtest::WaitFor;

namespace {

std::string Unique(const char* base) { return std::string(base) + "-" + std::to_string(getpid()); }

TEST(DemoWindow, FoundByClassTitleAndPidWithRightRectangles) {
  testbed::TempDir tmp;
  std::string cls = Unique("FindClass"), title = Unique("Find Title");
  Demo demo;
  ASSERT_TRUE(demo.Start(tmp.file("demo.log"), {"--class", cls, "--title", title, "--width", "320", "--height",
                                                  "240", "--x", "40", "--y", "50"}));
  HWND found = 0;
  ASSERT_TRUE(WaitFor([&] { return (found = FindWindow(cls, title)) != 0; }));
  EXPECT_EQ(found, demo.hwnd);
  EXPECT_EQ(FindWindow(cls, "another title"), 0u);
  EXPECT_EQ(GetClassName(found), cls);
  EXPECT_EQ(GetWindowText(found), title);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(found, &pid), demo.tid);
  EXPECT_EQ(pid, static_cast<DWORD>(demo.pid));
  EXPECT_EQ(GetParent(found), 0u);
  EXPECT_TRUE(IsWindowVisible(found));
  EXPECT_FALSE(IsIconic(found));
  auto tops = GetTopLevelWindows();
  EXPECT_NE(std::find(tops.begin(), tops.end(), found), tops.end());

  struct Step {
    UINT cmd;
    WPARAM wp;
    LPARAM lp;
    RECT window;
  } steps[] = {
      {0, 0, 0, {40, 50, 360, 290}},
      {1, 300, 200, {300, 200, 620, 440}},   // move
      {2, 500, 376, {300, 200, 800, 576}},   // resize
      {1, 0, 0, {0, 0, 500, 376}},
  };
  for (const Step& s : steps) {
    if (s.cmd) {
      ASSERT_TRUE(demo.Command(s.cmd, s.wp, s.lp));
    }
    RECT r{};
    ASSERT_TRUE(GetWindowRect(found, &r));
    EXPECT_EQ(r.left, s.window.left);
    EXPECT_EQ(r.top, s.window.top);
    EXPECT_EQ(r.right, s.window.right);
    EXPECT_EQ(r.bottom, s.window.bottom);
    RECT c{};
    ASSERT_TRUE(GetClientRect(found, &c));
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.right, s.window.right - s.window.left);
    EXPECT_EQ(c.bottom, s.window.bottom - s.window.top);
    POINT p{5, 7};
    ASSERT_TRUE(ClientToScreen(found, &p));
    EXPECT_EQ(p.x, s.window.left + 5);
    EXPECT_EQ(p.y, s.window.top + 7);
  }

  ASSERT_TRUE(demo.Command(3));  // minimise
  EXPECT_TRUE(IsIconic(found));
  ASSERT_TRUE(demo.Command(4));  // restore
  EXPECT_FALSE(IsIconic(found));
  EXPECT_TRUE(IsWindowVisible(found));

  ASSERT_TRUE(demo.Command(6));  // quit
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(found); }));
  int code = -1;
  EXPECT_TRUE(WaitForProcessExit(demo.pid, 5000, &code));
  EXPECT_EQ(code, 0);
  demo.pid = -1;
}

TEST(DemoWindow, PostedMessagesFromAnotherProcessArriveInOrder) {
  testbed::TempDir tmp;
  Demo demo;
  ASSERT_TRUE(demo.Start(tmp.file("demo.log"), {"--width", "64", "--height", "64", "--fps", "100"}));
  const int n = 300;
  for (int i = 0; i < n; ++i) {
    // 64-bit parameters survive the trip whole
    WPARAM wp = (static_cast<WPARAM>(i) << 33) | static_cast<WPARAM>(i);
    LPARAM lp = -static_cast<LPARAM>(i) - (static_cast<LPARAM>(1) << 40);
    ASSERT_TRUE(PostMessage(demo.hwnd, WM_USER + 100 + (i % 7), wp, lp));
  }
  std::vector<std::string> got;
  ASSERT_TRUE(WaitFor([&] {
    got.clear();
    for (auto& l : wtest::Lines(demo.log))
      if (l.rfind("msg ", 0) == 0) got.push_back(l);
    return static_cast<int>(got.size()) >= n;
  }));
  ASSERT_EQ(got.size(), static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    WPARAM wp = (static_cast<WPARAM>(i) << 33) | static_cast<WPARAM>(i);
    LPARAM lp = -static_cast<LPARAM>(i) - (static_cast<LPARAM>(1) << 40);
    EXPECT_EQ(got[i], "msg " + std::to_string(100 + i % 7) + " " + std::to_string(wp) + " " + std::to_string(lp));
  }
  EXPECT_FALSE(PostMessage(0x1FFFFFFF, WM_USER, 0, 0)) << "a window that does not exist";
}

LRESULT ProcInExecutable(int, WPARAM, LPARAM) { return 0; }

bool Mapped(pid_t pid, const std::string& path) {
  return wtest::ReadFile("/proc/" + std::to_string(pid) + "/maps").find(path) != std::string::npos;
}

TEST(MessageHook, LoadsIntoTheDemoSeesMessagesAndUnloads) {
  testbed::TempDir tmp;
  // a private copy, so that only this test maps it
  std::string mod = tmp.file("libhookmod.so");
  std::filesystem::copy_file(std::string(getenv("ORV_TEST_DIR")) + "/liborv_test_hookmod.so", mod);
  void* lib = LoadLibraryAbs(mod);
  ASSERT_NE(lib, nullptr);
  auto proc = reinterpret_cast<HOOKPROC>(GetProcAddress(lib, "TestGetMsgProc"));
  ASSERT_NE(proc, nullptr);

  Demo demo;
  ASSERT_TRUE(demo.Start(tmp.file("demo.log"), {"--width", "64", "--height", "64", "--fps", "20"}));
  std::string hookLog = tmp.file("hook-" + std::to_string(demo.pid) + ".log");
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(demo.hwnd, &pid);
  ASSERT_EQ(tid, demo.tid);
  EXPECT_FALSE(Mapped(demo.pid, mod));

  HHOOK hook = SetWindowsHookEx(WH_GETMESSAGE, proc, lib, tid);
  ASSERT_NE(hook, 0u) << GetLastHookError();
  ASSERT_TRUE(PostMessage(demo.hwnd, WM_USER + 123, 7, 0));
  ASSERT_TRUE(WaitFor([&] { return Mapped(demo.pid, mod); }));
  ASSERT_TRUE(WaitFor([&] { return wtest::LogHas(hookLog, "msg " + std::to_string(WM_USER + 123) + " 7 1"); }));
  EXPECT_EQ(wtest::Lines(hookLog).front(), "load");
  // a second hook runs first and reaches the first one through CallNextHookEx
  HHOOK second = SetWindowsHookEx(WH_GETMESSAGE, proc, lib, tid);
  ASSERT_NE(second, 0u) << GetLastHookError();
  ASSERT_TRUE(PostMessage(demo.hwnd, WM_USER + 124, 8, 0));
  std::string seen124 = "msg " + std::to_string(WM_USER + 124) + " 8 1";
  EXPECT_TRUE(WaitFor([&] {
    auto lines = wtest::Lines(hookLog);
    return std::count(lines.begin(), lines.end(), seen124) == 2;
  }));
  ASSERT_TRUE(UnhookWindowsHookEx(second));
  // the demo's own processing still happens after the hook
  EXPECT_TRUE(WaitFor([&] { return wtest::LogHas(demo.log, "msg 124 8 0"); }));

  ASSERT_TRUE(UnhookWindowsHookEx(hook));
  EXPECT_FALSE(UnhookWindowsHookEx(hook)) << "second removal";
  ASSERT_TRUE(PostMessage(demo.hwnd, WM_USER + 125, 9, 0));
  EXPECT_TRUE(WaitFor([&] { return !Mapped(demo.pid, mod); }));
  EXPECT_EQ(wtest::Lines(hookLog).back(), "unload");
  EXPECT_FALSE(wtest::LogHas(hookLog, "msg " + std::to_string(WM_USER + 125) + " 9 1"));
  // and the demo still runs
  ASSERT_TRUE(PostMessage(demo.hwnd, WM_USER + 126, 10, 0));
  EXPECT_TRUE(WaitFor([&] { return wtest::LogHas(demo.log, "msg 126 10 0"); }));
  EXPECT_TRUE(IsProcessRunning(demo.pid));
  FreeLibrary(lib);
}

TEST(MessageHook, RefusesTargetsThatCannotBeHooked) {
  testbed::TempDir tmp;
  std::string mod = tmp.file("libhookmod.so");
  std::filesystem::copy_file(std::string(getenv("ORV_TEST_DIR")) + "/liborv_test_hookmod.so", mod);
  void* lib = LoadLibraryAbs(mod);
  ASSERT_NE(lib, nullptr);
  auto proc = reinterpret_cast<HOOKPROC>(GetProcAddress(lib, "TestGetMsgProc"));

  // a window of a process that does not run our message queue
  Demo raw;
  ASSERT_TRUE(raw.Start(tmp.file("raw.log"), {"--raw", "--width", "50", "--height", "40"}));
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(raw.hwnd, &pid);
  EXPECT_EQ(pid, static_cast<DWORD>(raw.pid));
  EXPECT_EQ(SetWindowsHookEx(WH_GETMESSAGE, proc, lib, tid), 0u);
  EXPECT_NE(GetLastHookError().find("does not run a message queue"), std::string::npos) << GetLastHookError();
  EXPECT_FALSE(Mapped(raw.pid, mod));

  Demo demo;
  ASSERT_TRUE(demo.Start(tmp.file("demo.log"), {"--width", "50", "--height", "40"}));
  // other hook kinds, and procedures that do not lie in a shared library
  EXPECT_EQ(SetWindowsHookEx(2, proc, lib, demo.tid), 0u);
  EXPECT_EQ(SetWindowsHookEx(WH_GETMESSAGE, &ProcInExecutable, nullptr, demo.tid), 0u);
  EXPECT_NE(GetLastHookError().find("shared library"), std::string::npos) << GetLastHookError();
  // a library that others may write is refused
  std::filesystem::permissions(mod, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
  EXPECT_EQ(SetWindowsHookEx(WH_GETMESSAGE, proc, lib, demo.tid), 0u);
  EXPECT_NE(GetLastHookError().find("writable"), std::string::npos) << GetLastHookError();
  FreeLibrary(lib);
}

}  // namespace
