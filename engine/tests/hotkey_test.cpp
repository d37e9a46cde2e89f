// The hotkeys of the global settings reach the hotkey library in their order: start/stop,
// snapshot, status (keys typed with xdotool on the test display).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "engine/IOrvLiveAdmin.h"
#include "outside/tamkey/Tamkey.h"
#include "outside/tamkey/tests/HotkeyTestKit.h"

using namespace hotkeytest;

TEST(EngineHotkeys, UpdateGlobalSettingHandsTheThreeKeysOverInOrder) {
  ASSERT_NE(getenv("DISPLAY"), nullptr);
  IOrvLiveAdmin* admin = GetOrvLiveAdmin();
  ASSERT_NE(admin, nullptr);
  SurfaceInbox inbox;
  ASSERT_TRUE(InstallHook(0));
  SetMsgWnd(inbox.handle);

  GLOBALSETTING s{};
  s.HotKeySetting = {120, 119, 118};  // F9, F8, F7
  ASSERT_EQ(admin->UpdateGlobalSetting(&s), 0);
  ASSERT_TRUE(Xdotool({"key", "F7"}));
  ASSERT_TRUE(Xdotool({"key", "F8"}));
  ASSERT_TRUE(Xdotool({"key", "F9"}));
  const std::vector<std::pair<UINT, WPARAM>> expected = {{2025u, 3u}, {2025u, 2u}, {2025u, 0u}};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (inbox.Take().size() < expected.size() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(inbox.Take(), expected);

  // Keys of 0 are no keys.
  s.HotKeySetting = {0, 0, 0};
  ASSERT_EQ(admin->UpdateGlobalSetting(&s), 0);
  ASSERT_TRUE(Xdotool({"key", "F9"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(inbox.Take(), expected);

  UninstallHook();
  SetMsgWnd(0);
  EXPECT_EQ(FreeOrvLiveAdmin(), 0);
}
