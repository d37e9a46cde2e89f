// The shared state seen through the exports, across processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "hook/Glint32.h"
#include "hook/SharedBlock.h"
#include "platform/win/process.h"
#include "testbed/common/TempDir.h"

namespace {

// This process's view of the block the library mapped (same name from the environment).
HOOK_SHARED_STATE& S() {
  static GLINT_SHARED_BLOCK* b = glint::MapSharedBlock(glint::SharedBlockName());
  return b->state;
}

int RunPeer(const std::string& mode) {
  pid_t pid = platform::StartProcess(std::string(getenv("ORV_TEST_DIR")) + "/glint_peer", {mode});
  int code = -1;
  if (pid <= 0 || !platform::WaitForProcessExit(pid, 10000, &code)) return -1;
  return code;
}

TEST(SharedState, TwoProcessesSeeEachOthersWrites) {
  ASSERT_NE(&S(), nullptr);
  SetCurStatus(1);
  EnableChat(1);
  SetGameCaptureMode(1);
  SetRoomID(u"test-room");
  SetAllItemDomain("items.test");
  EXPECT_EQ(RunPeer("check"), 0);

  CaptureGameFrame(0);
  ASSERT_EQ(RunPeer("write"), 0);
  EXPECT_EQ(S().nLiveRecordType, 2);
  EXPECT_EQ(S().dUploadSpeed, 512.25);
  EXPECT_EQ(std::u16string(S().szRoomID), u"peer-room");
  EXPECT_STREQ(S().szRoomMsgDomain, "msg.peer.test");
  EXPECT_EQ(S().bCaptureFrame, 1);
}

// A process whose environment names another runtime folder still shares the state.
TEST(SharedState, AnotherRuntimeFolderSharesIt) {
  ASSERT_NE(&S(), nullptr);
  SetCurStatus(1);
  EnableChat(1);
  SetGameCaptureMode(1);
  SetRoomID(u"test-room");
  SetAllItemDomain("items.test");
  testbed::TempDir runtime;
  chmod(runtime.path().c_str(), 0700);
  const char* saved = getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  EXPECT_EQ(RunPeer("check"), 0);
  if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

TEST(SharedState, FirstMapperOfANewBlockStartsFromInitialValues) {
  std::string saved = getenv("ORV_GLINT32_STATE");
  std::string fresh = "glint-fresh-" + std::to_string(getpid());
  setenv("ORV_GLINT32_STATE", fresh.c_str(), 1);
  int code = RunPeer("fresh");
  setenv("ORV_GLINT32_STATE", saved.c_str(), 1);
  EXPECT_EQ(code, 0);
}

TEST(Exports, TextFieldsTakeOnlyWhatFits) {
  std::u16string room31(31, u'r'), room32(32, u'R');
  std::string host31(31, 'h'), host32(32, 'H');
  std::u16string dir259(259, u'd'), dir260(260, u'D');

  SetRoomID(u"before");
  SetRoomID(room32.c_str());
  EXPECT_EQ(std::u16string(S().szRoomID), u"before") << "32 characters are refused";
  SetRoomID(nullptr);
  EXPECT_EQ(std::u16string(S().szRoomID), u"before");
  SetRoomID(room31.c_str());
  EXPECT_EQ(std::u16string(S().szRoomID), room31);

  struct HostCase {
    void (*set)(const char*);
    const char* field;
  } hosts[] = {{SetRoomOnlineDomain, S().szRoomOnlineDomain},
               {SetRoomMsgDomain, S().szRoomMsgDomain},
               {SetAllItemDomain, S().szAllItemDomain}};
  for (auto& c : hosts) {
    c.set("keep.test");
    c.set(host32.c_str());
    c.set(nullptr);
    EXPECT_STREQ(c.field, "keep.test");
    c.set(host31.c_str());
    EXPECT_EQ(std::string(c.field), host31);
  }

  EXPECT_TRUE(SetPhotoDir(u"/photos"));
  EXPECT_FALSE(SetPhotoDir(dir260.c_str()));
  EXPECT_FALSE(SetPhotoDir(nullptr));
  EXPECT_EQ(std::u16string(S().szPhotoDir), u"/photos");
  EXPECT_TRUE(SetPhotoDir(dir259.c_str()));
  EXPECT_EQ(std::u16string(S().szPhotoDir), dir259);
}

TEST(Exports, TogglesAndSettersWriteTheirFields) {
  int before = S().bDisplayStatus;
  EXPECT_TRUE(DisplayStatus());
  EXPECT_EQ(S().bDisplayStatus, before ? 0 : 1);
  EXPECT_TRUE(DisplayStatus());
  EXPECT_EQ(S().bDisplayStatus, before);

  S().bPhotoSnat = 0;
  EXPECT_TRUE(PhotoSnat());
  EXPECT_EQ(S().bPhotoSnat, 1);
  EXPECT_TRUE(SetDisplayPause(1));
  EXPECT_EQ(S().bDisplayPause, 1);
  EXPECT_TRUE(SetPhotoFmt(3));
  EXPECT_EQ(S().nPhotoFmt, 3);
  SetGameHookType(1);
  EXPECT_EQ(GetGameHookType(), 1);
  SetGameHookType(-1);
  ResetD3DFullScreenMode(1);
  EXPECT_TRUE(IsD3DFullScreen());
  ResetD3DFullScreenMode(0);
  EXPECT_FALSE(IsD3DFullScreen());
  S().nShareMemoryUse = 1;
  EXPECT_EQ(GetShareMemoryUse(), 1);
  S().nShareMemoryUse = -1;
}

TEST(Exports, BackBufInfoOnlyWhenValidCompleteAndAllPointersGiven) {
  int v[6];
  auto set = [](GAME_BACKBUF_INFO d, int valid) {
    S().BackBufInfo = d;
    S().bBackBufInfoValid = valid;
  };
  const GAME_BACKBUF_INFO good{640, 480, 640, 480, 24, 20};
  struct Case {
    const char* name;
    GAME_BACKBUF_INFO info;
    int valid;
    bool expect;
  } cases[] = {
      {"valid", good, 1, true},
      {"not marked valid", good, 0, false},
      {"zero width", {0, 480, 640, 480, 24, 20}, 1, false},
      {"zero height", {640, 0, 640, 480, 24, 20}, 1, false},
      {"zero bpp", {640, 480, 640, 480, 0, 20}, 1, false},
      {"zero format", {640, 480, 640, 480, 24, 0}, 1, false},
  };
  for (auto& c : cases) {
    set(c.info, c.valid);
    for (int& x : v) x = -7;
    EXPECT_EQ(GetGameBackBufInfo(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), c.expect ? TRUE : FALSE) << c.name;
    if (c.expect) {
      EXPECT_EQ(v[0], 640);
      EXPECT_EQ(v[5], 20);
    } else {
      for (int x : v) EXPECT_EQ(x, -7) << c.name << ": nothing written";
    }
  }
  set(good, 1);
  for (int nullAt = 0; nullAt < 6; ++nullAt) {
    int* p[6];
    for (int i = 0; i < 6; ++i) p[i] = i == nullAt ? nullptr : &v[i];
    for (int& x : v) x = -7;
    EXPECT_FALSE(GetGameBackBufInfo(p[0], p[1], p[2], p[3], p[4], p[5])) << "null pointer " << nullAt;
    for (int x : v) EXPECT_EQ(x, -7);
  }
  set({}, 0);
}

TEST(Install, RefusesWindowsWithoutAHookableThreadAndUninstallWithoutAHook) {
  S().hHook = 0;
  S().BackBufInfo.dwFormat = 21;
  // A window handle that belongs to nobody: the hook cannot be set.
  EXPECT_FALSE(WH_Install(0x7ABCDEF));
  EXPECT_FALSE(WH_IsHook());
  EXPECT_EQ(S().hGameWnd, 0u);
  EXPECT_EQ(S().BackBufInfo.dwFormat, 21) << "the format keeps the previous game's value";
  EXPECT_EQ(S().nGameHookType, -1);
  EXPECT_FALSE(WH_Uninstall());
}

}  // namespace
