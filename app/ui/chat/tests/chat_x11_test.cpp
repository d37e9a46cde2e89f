// `OrvUiStand chat <room>` on the X server against the emulator's room: the window's place,
// the messages in the served order (30 kept), the online count, clicks passing through while
// locked, F10, and a close that does not wait for a stalled request.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testbed/common/UiDriver.h"
#include "testbed/platformserver/PlatformServer.h"

namespace {

using testbed::UiProgram;
using testbed::UiRect;

Json::Value Chat(const std::string& user, const std::string& text) {
  Json::Value m;
  m["type"] = "chat";
  m["msg"]["user"]["username"] = user;
  m["msg"]["user"]["grade"] = 3;
  m["msg"]["content"] = text;
  return m;
}

int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(ChatStand, TopRightInServedOrderLockedClicksPassAndCloseIsNotHeld) {
  testbed::PlatformServer server;
  ASSERT_TRUE(server.ok());
  Json::Value room;
  room["online"] = 4321;
  room["next"] = 1;
  for (int i = 0; i < 31; ++i) room["msgs"].append(Chat("u" + std::to_string(i), "m" + std::to_string(i)));
  ASSERT_TRUE(server.SetRoom(room));
  testbed::ProgramFolderCopy folder(server.servicesIni());

  // A window under the chat's place that reports the clicks it gets (the chat maps above it).
  const std::string geometry = "300x400+1605+112";
  UiProgram below("/usr/bin/xev", {"-geometry", geometry, "-event", "button"});
  ASSERT_TRUE(below.ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  UiProgram stand(folder.Bin("OrvUiStand"), {"chat", testbed::PlatformServer::kRoom});
  UiRect w;
  ASSERT_TRUE(stand.Find("ChatWnd", "", &w, 60000)) << stand.Output();
  EXPECT_EQ(w.y, 112);
  EXPECT_EQ(w.x + w.w, 1905);

  // Every message once, in the served order; from the 31st on the list keeps 30.
  ASSERT_FALSE(stand.WaitLine([](const std::string& l) { return l.rfind("chat 30   u30：m30", 0) == 0; }, 30000).empty())
      << stand.Output();
  std::vector<std::string> shown;
  for (const auto& l : stand.Lines())
    if (l.rfind("chat ", 0) == 0 && l.rfind("chat closed", 0) != 0) shown.push_back(l);
  ASSERT_EQ(shown.size(), 31u);
  for (int i = 0; i < 31; ++i)
    EXPECT_EQ(shown[static_cast<size_t>(i)],
              "chat " + std::to_string(std::min(i + 1, 30)) + "   u" + std::to_string(i) + "：m" + std::to_string(i));
  EXPECT_FALSE(stand.WaitLine([](const std::string& l) { return l.rfind("chatstatus 4321人 0KB/s", 0) == 0; }, 10000)
                   .empty())
      << stand.Output();
  testbed::UiShot("chat_locked");

  // Locked: a click at its centre reaches the window below.
  ASSERT_TRUE(testbed::XdoClick(w.cx(), w.cy()));
  EXPECT_FALSE(below.WaitLine([](const std::string& l) { return l.find("ButtonPress") != std::string::npos; }, 5000)
                   .empty());
  // F10 unlocks; the next click reaches the lock button and locks it again.
  const size_t pressesBefore = Count(below.Output(), "ButtonPress");
  ASSERT_TRUE(testbed::XdoKey("F10"));
  ASSERT_FALSE(stand.WaitLine([](const std::string& l) { return l == "hotkey 9"; }, 10000).empty()) << stand.Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  testbed::UiShot("chat_unlocked");
  UiRect lock;
  ASSERT_TRUE(stand.Find("ChatWnd", "ChatLockBtn", &lock, 5000));
  const size_t before = stand.LineCount();
  ASSERT_TRUE(testbed::XdoClick(lock.cx(), lock.cy()));
  // The stand prints its windows again after a click it got.
  EXPECT_FALSE(stand.WaitLine([](const std::string& l) { return l.rfind("window ChatWnd ", 0) == 0; }, 5000, before)
                   .empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(static_cast<size_t>(Count(below.Output(), "ButtonPress")), pressesBefore);
  const std::string log = folder.Log("OrvUiStand.log");
  EXPECT_EQ(Count(log, "CChatWnd::LockWnd, Do Lock operation."), 2) << log;
  EXPECT_EQ(Count(log, "CChatWnd::UnlockWnd, Do Unlock operation."), 1);

  // A message request held by the service does not hold the close.
  ASSERT_TRUE(server.SetPortMode("room_msg", "stall", 0, 60));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  stand.Stop(30000);
  const std::string closed =
      stand.WaitLine([](const std::string& l) { return l.rfind("chat closed ", 0) == 0; }, 1000);
  ASSERT_FALSE(closed.empty()) << stand.Output();
  const int ms = std::stoi(closed.substr(12));
  RecordProperty("chat_close_ms", ms);
  EXPECT_LT(ms, 10000);  // the stall lasts 60 s
  bool held = false;
  for (const auto& e : server.Log())
    if (e["port"].asString() == "room_msg" && e["mode"].asString() == "stall") held = true;
  EXPECT_TRUE(held);
}

}  // namespace
