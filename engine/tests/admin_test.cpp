// The engine object through IOrvLiveAdmin: every slot called through the virtual table by its
// index, the scene operations with and without a source manager, the global settings and
// their log line, the game table, and the life cycle of the exported object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/log/AppLog.h"
#include "engine/GameTable.h"
#include "engine/GlobalSetting.h"
#include "engine/OrvLiveAdmin.h"
#include "hook/Glint32.h"
#include "hook/SharedBlock.h"
#include "platform/win/text.h"
#include "testbed/common/TempDir.h"

namespace {

// Calls slot `slot` of the object's virtual table with the given arguments.
template <class... A>
int CallSlot(IOrvLiveAdmin* p, int slot, A... args) {
  using Fn = int (*)(IOrvLiveAdmin*, A...);
  void** vtable = *reinterpret_cast<void***>(p);
  return reinterpret_cast<Fn>(vtable[slot])(p, args...);
}

HOOK_SHARED_STATE& HookState() {
  static GLINT_SHARED_BLOCK* b = glint::MapSharedBlock(glint::SharedBlockName());
  return b->state;
}

// A known hook state, to see what a call changed.
void PresetHookState() {
  SetCurStatus(5);
  EnableChat(1);
  ResetD3DFullScreenMode(1);
  SetRoomID(u"room-kept");
  SetRoomOnlineDomain("online.kept");
  SetRoomMsgDomain("msg.kept");
  SetAllItemDomain("items.kept");
}

void ExpectHookStatePreset() {
  HOOK_SHARED_STATE& s = HookState();
  EXPECT_EQ(std::u16string(s.szRoomID), u"room-kept");
  EXPECT_STREQ(s.szRoomOnlineDomain, "online.kept");
  EXPECT_STREQ(s.szRoomMsgDomain, "msg.kept");
  EXPECT_STREQ(s.szAllItemDomain, "items.kept");
}

// Valid records and buffers for every slot.
struct Args {
  HARDWAREINFO hw{};
  WCHAR servers[2][kServerNameChars] = {u"127.0.0.1", u"127.0.0.2"};
  SERVERSPEEDINFO speed{};
  GAMELIST games{};
  CAPTUREDEVICELIST devices{};
  DWORD status = 0;
  VIDEOSETTINGINFO video{};
  GLOBALSETTING setting{};
  int uploadSpeed = 77;
  SOURCEMANAGERPARAM manager{11, 12};
  GAMESOURCEINFO game{11, 21, u"Quilsta GDI Demo", nullptr};
  REGIONSOURCEINFO region{11, 22, 0, 0, 100, 100, 0};
  VIDEOSOURCEINFO videoFile{11, 23, u"/tmp/a.flv", 0.0};
  TEXTSOURCEINFO text{11, 24, u"hello", u"Sans", 20, 0xFFFFFF, 0, 0, 0, 0, 0};
  PICTURESOURCEINFO picture{11, 25, u"/tmp/a.png", 0.5};
  CAMERASOURCEINFO camera{11, 26, {}, 0.0, 1, 0xFF, 2};
  WCHAR exeName[64] = {};
  LIVERECORDSETTING live{};
  CAPTUREDEVICEINFO device{CAPTURE_DEVICE_VIDEO, u"cam", u"/dev/video0", {}};
};

// One row per slot: the call with NULL (or zero) arguments, the call with valid ones.
struct SlotRow {
  int slot;
  std::function<int(IOrvLiveAdmin*)> withNull;
  int nullResult;
  std::function<int(IOrvLiveAdmin*, Args&)> withArgs;
  bool hasNoManagerResult;  // the result with valid arguments is fixed without a manager
  int noManagerResult;
};

template <class T>
T* Null() {
  return static_cast<T*>(nullptr);
}

std::vector<SlotRow> SlotTable() {
  using P = IOrvLiveAdmin*;
  const int E7 = ORVADMIN_E_INVALIDARG, E1 = ORVADMIN_E_NOTAVAILABLE;
  return {
      {0, [](P p) { return CallSlot(p, 0, Null<HARDWAREINFO>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 0, &a.hw); }, false, 0},
      {1, [](P p) { return CallSlot(p, 1, Null<const WCHAR[kServerNameChars]>(), 2); }, E7,
       [](P p, Args& a) { return CallSlot(p, 1, static_cast<const WCHAR(*)[kServerNameChars]>(a.servers), 0); },
       true, E7},
      {2, [](P p) { return CallSlot(p, 2, Null<SERVERSPEEDINFO>(), BOOL{0}); }, E7,
       [](P p, Args& a) { return CallSlot(p, 2, &a.speed, BOOL{0}); }, false, 0},
      {3, [](P p) { return CallSlot(p, 3, Null<GAMELIST>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 3, &a.games); }, true, 0},
      {4, [](P p) { return CallSlot(p, 4, Null<CAPTUREDEVICELIST>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 4, &a.devices); }, false, 0},
      {5, [](P p) { return CallSlot(p, 5, Null<DWORD>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 5, &a.status); }, true, E7},  // before the first Start
      {6, [](P p) { return CallSlot(p, 6, Null<VIDEOSETTINGINFO>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 6, &a.video); }, false, 0},
      {7, [](P p) { return CallSlot(p, 7, Null<const GLOBALSETTING>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 7, static_cast<const GLOBALSETTING*>(&a.setting)); }, true, 0},
      {8, [](P p) { return CallSlot(p, 8, Null<int>()); }, E1,
       [](P p, Args& a) { return CallSlot(p, 8, &a.uploadSpeed); }, true, E1},
      {9, [](P p) { return CallSlot(p, 9, Null<const SOURCEMANAGERPARAM>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 9, static_cast<const SOURCEMANAGERPARAM*>(&a.manager)); }, true, E7},
      {10, [](P p) { return CallSlot(p, 10, Null<const GAMESOURCEINFO>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 10, static_cast<const GAMESOURCEINFO*>(&a.game)); }, true, E7},
      {11, [](P p) { return CallSlot(p, 11, Null<const REGIONSOURCEINFO>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 11, static_cast<const REGIONSOURCEINFO*>(&a.region)); }, true, E7},
      {12, [](P p) { return CallSlot(p, 12, Null<const VIDEOSOURCEINFO>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 12, static_cast<const VIDEOSOURCEINFO*>(&a.videoFile)); }, true, E7},
      {13, [](P p) { return CallSlot(p, 13, Null<const TEXTSOURCEINFO>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 13, static_cast<const TEXTSOURCEINFO*>(&a.text)); }, true, E7},
      {14, [](P p) { return CallSlot(p, 14, Null<const PICTURESOURCEINFO>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 14, static_cast<const PICTURESOURCEINFO*>(&a.picture)); }, true, E7},
      {15, [](P p) { return CallSlot(p, 15, Null<const CAMERASOURCEINFO>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 15, static_cast<const CAMERASOURCEINFO*>(&a.camera)); }, true, E7},
      {16, [](P p) { return CallSlot(p, 16, HWND{0}); }, E7,
       [](P p, Args& a) { return CallSlot(p, 16, HWND{21}); }, true, E7},
      {17, [](P p) { return CallSlot(p, 17, Null<const GAMESOURCEINFO>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 17, static_cast<const GAMESOURCEINFO*>(&a.game)); }, true, E7},
      {18, [](P p) { return CallSlot(p, 18, Null<const REGIONSOURCEINFO>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 18, static_cast<const REGIONSOURCEINFO*>(&a.region)); }, true, E7},
      {19, [](P p) { return CallSlot(p, 19, Null<const VIDEOSOURCEINFO>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 19, static_cast<const VIDEOSOURCEINFO*>(&a.videoFile)); }, true, E7},
      {20, [](P p) { return CallSlot(p, 20, Null<const TEXTSOURCEINFO>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 20, static_cast<const TEXTSOURCEINFO*>(&a.text)); }, true, E7},
      {21, [](P p) { return CallSlot(p, 21, Null<const PICTURESOURCEINFO>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 21, static_cast<const PICTURESOURCEINFO*>(&a.picture)); }, true, E7},
      {22, [](P p) { return CallSlot(p, 22, Null<const CAMERASOURCEINFO>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 22, static_cast<const CAMERASOURCEINFO*>(&a.camera)); }, true, E7},
      {23, [](P p) { return CallSlot(p, 23, HWND{0}, BOOL{1}); }, E7,
       [](P p, Args& a) { return CallSlot(p, 23, HWND{21}, BOOL{1}); }, true, E7},
      {24, [](P p) { return CallSlot(p, 24, HWND{0}, 1); }, E7,
       [](P p, Args& a) { return CallSlot(p, 24, HWND{21}, 1); }, true, E7},
      {25, [](P p) { return CallSlot(p, 25, HWND{0}); }, E1,  // 0 is "no layer", not an error
       [](P p, Args& a) { return CallSlot(p, 25, HWND{21}); }, true, E1},
      {26, [](P p) { return CallSlot(p, 26, BOOL{1}, Null<const WCHAR>(), 0); }, E7,
       [](P p, Args& a) { return CallSlot(p, 26, BOOL{1}, static_cast<const WCHAR*>(u"D3D9Demo"), 1); }, true, E7},
      {27, [](P p) { return CallSlot(p, 27, Null<WCHAR>(), 64); }, E7,
       [](P p, Args& a) { return CallSlot(p, 27, static_cast<WCHAR*>(a.exeName), 64); }, true, E7},
      {28, [](P p) { return CallSlot(p, 28, Null<const LIVERECORDSETTING>()); }, E7,
       [](P p, Args& a) { return CallSlot(p, 28, static_cast<const LIVERECORDSETTING*>(&a.live)); }, false, 0},
      {29, [](P p) { return CallSlot(p, 29); }, E1, [](P p, Args&) { return CallSlot(p, 29); }, true, E1},
      {30, [](P p) { return CallSlot(p, 30); }, E1, [](P p, Args&) { return CallSlot(p, 30); }, true, E1},
      {31, [](P p) { return CallSlot(p, 31); }, 0, [](P p, Args&) { return CallSlot(p, 31); }, true, 0},
      {32, [](P p) { return CallSlot(p, 32); }, E1, [](P p, Args&) { return CallSlot(p, 32); }, true, E1},
      {33, [](P p) { return CallSlot(p, 33); }, E1, [](P p, Args&) { return CallSlot(p, 33); }, true, E1},
      {34, [](P p) { return CallSlot(p, 34, Null<const CAPTUREDEVICEINFO>(), HWND{11}); }, E7,
       [](P p, Args& a) { return CallSlot(p, 34, static_cast<const CAPTUREDEVICEINFO*>(&a.device), HWND{0}); }, true,
       E7},
      {35, [](P p) { return CallSlot(p, 35); }, 0, [](P p, Args&) { return CallSlot(p, 35); }, true, 0},
      {36, [](P p) { return CallSlot(p, 36); }, E1, [](P p, Args&) { return CallSlot(p, 36); }, true, E1},
      {37, [](P p) { return CallSlot(p, 37); }, E1, [](P p, Args&) { return CallSlot(p, 37); }, true, E1},
      {38, [](P p) { return CallSlot(p, 38, 0.5f); }, E1, [](P p, Args&) { return CallSlot(p, 38, 0.5f); }, true, E1},
      {39, [](P p) { return CallSlot(p, 39, 0.5f); }, E1, [](P p, Args&) { return CallSlot(p, 39, 0.5f); }, true, E1},
      {40, [](P p) { return CallSlot(p, 40); }, E1, [](P p, Args&) { return CallSlot(p, 40); }, true, E1},
      {41, [](P p) { return CallSlot(p, 41, BOOL{0}); }, E7, [](P p, Args&) { return CallSlot(p, 41, BOOL{1}); }, true,
       E7},
      {42, [](P p) { return CallSlot(p, 42, Null<const WCHAR>()); }, 0,
       [](P p, Args&) { return CallSlot(p, 42, static_cast<const WCHAR*>(u"room-new")); }, true, 0},
      {43, [](P p) { return CallSlot(p, 43, BOOL{0}); }, 0, [](P p, Args&) { return CallSlot(p, 43, BOOL{1}); }, true,
       0},
      {44, [](P p) { return CallSlot(p, 44); }, 1, [](P p, Args&) { return CallSlot(p, 44); }, true, 1},
      {45, [](P p) { return CallSlot(p, 45, Null<const char>()); }, 0,
       [](P p, Args&) { return CallSlot(p, 45, static_cast<const char*>("online.new")); }, true, 0},
      {46, [](P p) { return CallSlot(p, 46, Null<const char>()); }, 0,
       [](P p, Args&) { return CallSlot(p, 46, static_cast<const char*>("msg.new")); }, true, 0},
      {47, [](P p) { return CallSlot(p, 47, Null<const char>()); }, 0,
       [](P p, Args&) { return CallSlot(p, 47, static_cast<const char*>("items.new")); }, true, 0},
  };
}

CSourceControlManager* NoManager() { return nullptr; }

TEST(SlotTable, EverySlotWithNullArgumentsAndWithoutASourceManager) {
  COrvLiveAdmin admin(NoManager);
  IOrvLiveAdmin* p = &admin;
  const std::vector<SlotRow> rows = SlotTable();
  ASSERT_EQ(rows.size(), static_cast<size_t>(kOrvLiveAdminSlots));
  for (size_t i = 0; i < rows.size(); ++i) {
    const SlotRow& row = rows[i];
    ASSERT_EQ(row.slot, static_cast<int>(i));
    PresetHookState();  // slot 44 reads the full-screen flag set here
    EXPECT_EQ(row.withNull(p), row.nullResult) << "slot " << row.slot << " with NULL";
    if (row.slot >= 42) ExpectHookStatePreset();  // NULL texts leave the texts as they were
    if (row.slot == 43) {
      EXPECT_EQ(HookState().bEnableChat, 0) << "43 passes its value through";
    }
    Args args;
    if (row.hasNoManagerResult) {
      EXPECT_EQ(row.withArgs(p, args), row.noManagerResult) << "slot " << row.slot << " without a manager";
    }
    // The values of the pass-throughs reached the hook library; no encoder block: 0 written.
    const HOOK_SHARED_STATE& s = HookState();
    switch (row.slot) {
      case 8: EXPECT_EQ(args.uploadSpeed, 0); break;
      case 42: EXPECT_EQ(std::u16string(s.szRoomID), u"room-new"); break;
      case 43: EXPECT_EQ(s.bEnableChat, 1); break;
      case 45: EXPECT_STREQ(s.szRoomOnlineDomain, "online.new"); break;
      case 46: EXPECT_STREQ(s.szRoomMsgDomain, "msg.new"); break;
      case 47: EXPECT_STREQ(s.szAllItemDomain, "items.new"); break;
      default: break;
    }
  }
  ResetD3DFullScreenMode(0);
  EXPECT_EQ(CallSlot(p, 44), 0);
}

TEST(SlotTable, AGameLayerWithoutARecordLeavesTheHookStatusAlone) {
  COrvLiveAdmin admin(NoManager);
  SetCurStatus(3);
  EXPECT_EQ(admin.AddGameSource(nullptr), ORVADMIN_E_INVALIDARG);
  EXPECT_EQ(HookState().nCurStatus, 3);
}

TEST(SlotTable, UploadServerListRefusesANullListOfOneOrMoreEntries) {
  COrvLiveAdmin admin(NoManager);
  for (int count : {1, 2, 30}) EXPECT_EQ(admin.InitUploadServerList(nullptr, count), ORVADMIN_E_INVALIDARG);
  for (int count : {0, -1}) EXPECT_EQ(admin.InitUploadServerList(nullptr, count), ORVADMIN_E_INVALIDARG);
}

// ---- With a source manager ----

// Records each call with its arguments; returns 100 + the number of the call.
class RecordingManager : public CSourceControlManager {
 public:
  std::vector<std::string> calls;
  std::vector<const void*> records;
  int hookStatusAtAddGame = -1;
  bool* destroyed = nullptr;

  ~RecordingManager() override {
    if (destroyed) *destroyed = true;
  }
  int Note(const std::string& call, const void* record = nullptr) {
    calls.push_back(call);
    records.push_back(record);
    return 100 + static_cast<int>(calls.size());
  }
  static std::string N(int v) { return std::to_string(v); }

  int InitSourceManager(const SOURCEMANAGERPARAM* p) override { return Note("InitSourceManager", p); }
  int AddGameSource(const GAMESOURCEINFO* p) override {
    hookStatusAtAddGame = HookState().nCurStatus;
    return Note("AddGameSource", p);
  }
  int AddRegionSource(const REGIONSOURCEINFO* p) override { return Note("AddRegionSource", p); }
  int AddVideoSource(const VIDEOSOURCEINFO* p) override { return Note("AddVideoSource", p); }
  int AddTextSource(const TEXTSOURCEINFO* p) override { return Note("AddTextSource", p); }
  int AddPicSource(const PICTURESOURCEINFO* p) override { return Note("AddPicSource", p); }
  int AddCameraSource(const CAMERASOURCEINFO* p) override { return Note("AddCameraSource", p); }
  int DelSource(HWND h) override { return Note("DelSource " + N(h)); }
  int UpdateGameSource(const GAMESOURCEINFO* p) override { return Note("UpdateGameSource", p); }
  int UpdateRegionSource(const REGIONSOURCEINFO* p) override { return Note("UpdateRegionSource", p); }
  int UpdateVideoSource(const VIDEOSOURCEINFO* p) override { return Note("UpdateVideoSource", p); }
  int UpdateTextSource(const TEXTSOURCEINFO* p) override { return Note("UpdateTextSource", p); }
  int UpdatePicSource(const PICTURESOURCEINFO* p) override { return Note("UpdatePicSource", p); }
  int UpdateCameraSource(const CAMERASOURCEINFO* p) override { return Note("UpdateCameraSource", p); }
  int SetSourceKeepRatio(HWND h, BOOL b) override { return Note("SetSourceKeepRatio " + N(h) + " " + N(b)); }
  int SetGameKeepRatio(BOOL b) override { return Note("SetGameKeepRatio " + N(b)); }
  int ChangeSourceOrder(HWND h, int d) override { return Note("ChangeSourceOrder " + N(h) + " " + N(d)); }
  int SetSelectedLayer(HWND h) override { return Note("SetSelectedLayer " + N(h)); }
  int PauseAllSource() override { return Note("PauseAllSource"); }
  int ResumeAllSource() override { return Note("ResumeAllSource"); }
  int SetLiveStatus(int t) override { return Note("SetLiveStatus " + N(t)); }
  int ClearLiveStatus() override { return Note("ClearLiveStatus"); }
  int UpdateUploadSpeed(double) override { return Note("UpdateUploadSpeed"); }
  int SnatGameImage() override { return Note("SnatGameImage"); }
  int ChangeGameStatusDisplay() override { return Note("ChangeGameStatusDisplay"); }
  int UpdateGameSkin(BOOL b, const WCHAR* name, int i) override {
    return Note("UpdateGameSkin " + N(b) + " " + (name ? platform::Utf16ToUtf8(name) : "(null)") + " " + N(i));
  }
  int GetCurGameExeName(WCHAR* buf, int n) override { return Note("GetCurGameExeName " + N(n), buf); }
  int UpdateEncodeImage(int w, int h) override { return Note("UpdateEncodeImage " + N(w) + "x" + N(h)); }
  int InitOverlayEncode() override { return Note("InitOverlayEncode"); }
  void SetEncoding(BOOL b) override { Note("SetEncoding " + N(b)); }
  void SetLiveRecordType(int t) override { Note("SetLiveRecordType " + N(t)); }
  int StopOverlayEncode() override { return Note("StopOverlayEncode"); }
  int GenerateSnatshot() override { return Note("GenerateSnatshot"); }
  int EnableRenderThread(BOOL b) override { return Note("EnableRenderThread " + N(b)); }
};

RecordingManager* g_nextManager = nullptr;
CSourceControlManager* TakeManager() { return std::exchange(g_nextManager, nullptr); }

class WithManager : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = new RecordingManager();
    manager->destroyed = &destroyed;
    g_nextManager = manager;
    admin = std::make_unique<COrvLiveAdmin>(TakeManager);
    ASSERT_EQ(admin->SourceManager(), manager);
  }
  RecordingManager* manager = nullptr;
  bool destroyed = false;
  std::unique_ptr<COrvLiveAdmin> admin;
};

TEST_F(WithManager, SceneOperationsPassArgumentsAndResultsUnchanged) {
  Args a;
  IOrvLiveAdmin* p = admin.get();
  struct Case {
    std::function<int()> call;
    std::string expected;
    const void* record;
  };
  const std::vector<Case> cases = {
      {[&] { return p->InitSourceManager(&a.manager); }, "InitSourceManager", &a.manager},
      {[&] { return p->AddRegionSource(&a.region); }, "AddRegionSource", &a.region},
      {[&] { return p->AddVideoSource(&a.videoFile); }, "AddVideoSource", &a.videoFile},
      {[&] { return p->AddTextSource(&a.text); }, "AddTextSource", &a.text},
      {[&] { return p->AddPicSource(&a.picture); }, "AddPicSource", &a.picture},
      {[&] { return p->AddCameraSource(&a.camera); }, "AddCameraSource", &a.camera},
      {[&] { return p->DelSource(24); }, "DelSource 24", nullptr},
      {[&] { return p->UpdateGameSource(&a.game); }, "UpdateGameSource", &a.game},
      {[&] { return p->UpdateRegionSource(&a.region); }, "UpdateRegionSource", &a.region},
      {[&] { return p->UpdateVideoSource(&a.videoFile); }, "UpdateVideoSource", &a.videoFile},
      {[&] { return p->UpdateTextSource(&a.text); }, "UpdateTextSource", &a.text},
      {[&] { return p->UpdatePicSource(&a.picture); }, "UpdatePicSource", &a.picture},
      {[&] { return p->UpdateCameraSource(&a.camera); }, "UpdateCameraSource", &a.camera},
      {[&] { return p->SetSourceKeepRatio(25, 0); }, "SetSourceKeepRatio 25 0", nullptr},
      {[&] { return p->ChangeSourceOrder(26, 1); }, "ChangeSourceOrder 26 1", nullptr},
      {[&] { return p->UpdateGameSkin(0, nullptr, 0); }, "UpdateGameSkin 0 (null) 0", nullptr},
      {[&] { return p->UpdateGameSkin(1, u"D3D9Demo", 2); }, "UpdateGameSkin 1 D3D9Demo 2", nullptr},
      {[&] { return p->GetCurGameExeName(a.exeName, 64); }, "GetCurGameExeName 64", a.exeName},
      {[&] { return p->PauseAllSource(); }, "PauseAllSource", nullptr},
      {[&] { return p->ResumeAllSource(); }, "ResumeAllSource", nullptr},
      {[&] { return p->SnatGameImage(); }, "SnatGameImage", nullptr},
      {[&] { return p->ChangeGameStatusDisplay(); }, "ChangeGameStatusDisplay", nullptr},
      {[&] { return p->GenerateSnatshot(); }, "GenerateSnatshot", nullptr},
      {[&] { return p->EnableRenderThread(0); }, "EnableRenderThread 0", nullptr},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].call(), 101 + static_cast<int>(i)) << cases[i].expected;
    ASSERT_EQ(manager->calls.size(), i + 1);
    EXPECT_EQ(manager->calls[i], cases[i].expected);
    EXPECT_EQ(manager->records[i], cases[i].record) << cases[i].expected;
  }
  // Refused before the manager: zero windows, NULL buffers, a skin without a short name.
  EXPECT_EQ(p->DelSource(0), ORVADMIN_E_INVALIDARG);
  EXPECT_EQ(p->SetSourceKeepRatio(0, 1), ORVADMIN_E_INVALIDARG);
  EXPECT_EQ(p->ChangeSourceOrder(0, 0), ORVADMIN_E_INVALIDARG);
  EXPECT_EQ(p->UpdateGameSkin(1, nullptr, 0), ORVADMIN_E_INVALIDARG);
  EXPECT_EQ(p->UpdateGameSkin(1, u"", 0), ORVADMIN_E_INVALIDARG);
  EXPECT_EQ(p->GetCurGameExeName(nullptr, 64), ORVADMIN_E_INVALIDARG);
  EXPECT_EQ(p->AddTextSource(nullptr), ORVADMIN_E_INVALIDARG);
  EXPECT_EQ(manager->calls.size(), cases.size());
}

TEST_F(WithManager, SelectedLayerIsStoredAndAlwaysSucceeds) {
  EXPECT_EQ(admin->SetSelectedLayer(31), 0);
  EXPECT_EQ(admin->SetSelectedLayer(0), 0);
  EXPECT_EQ(manager->calls, (std::vector<std::string>{"SetSelectedLayer 31", "SetSelectedLayer 0"}));
}

TEST_F(WithManager, AGameLayerIsAnnouncedToTheHookLibraryFirst) {
  Args a;
  SetCurStatus(1);
  EXPECT_EQ(admin->AddGameSource(&a.game), 101);
  EXPECT_EQ(manager->hookStatusAtAddGame, 0) << "status 0 (preparing) before the layer is added";
  EXPECT_EQ(manager->records[0], &a.game);
}

TEST_F(WithManager, GlobalSettingSizesTheEncodeImageAndTheGameRatio) {
  struct Case {
    int resolution;
    BOOL fullFill;
    std::string size;
    std::string keepRatio;
  };
  const Case cases[] = {
      {9, 0, "UpdateEncodeImage 800x450", "SetGameKeepRatio 1"},
      {-1, 1, "UpdateEncodeImage 800x450", "SetGameKeepRatio 0"},
      {0, 7, "UpdateEncodeImage 480x270", "SetGameKeepRatio 0"},
      {5, 0, "UpdateEncodeImage 1920x1080", "SetGameKeepRatio 1"},
  };
  for (const Case& c : cases) {
    manager->calls.clear();
    GLOBALSETTING s{};
    s.VideoSetting.Resolution = c.resolution;
    s.SaveSetting.GameFullFill = c.fullFill;
    s.HotKeySetting = {120, 119, 118};
    EXPECT_EQ(admin->UpdateGlobalSetting(&s), 0);
    EXPECT_EQ(manager->calls, (std::vector<std::string>{c.size, c.keepRatio}));
    GLOBALSETTING stored;
    ASSERT_EQ(GetGlobalSetting(&stored), 0);
    EXPECT_EQ(std::memcmp(&stored, &s, sizeof(s)), 0) << "stored unvalidated, whole";
  }
  EXPECT_EQ(GetGlobalSetting(nullptr), ORVADMIN_E_INVALIDARG);
}

TEST_F(WithManager, TheDestructorFreesTheManager) {
  admin.reset();
  EXPECT_TRUE(destroyed);
}

// ---- The log line ----

// This process's log object, opened once in a private folder (a closed log does not open
// again in the same process).
class PrivateLog {
 public:
  static PrivateLog& Get() {
    static PrivateLog log;
    return log;
  }
  std::string Text() const { return tmp.read("Log/OrvLiveAdmin.log"); }
  // Messages (the header cut off) that start with `prefix`.
  std::vector<std::string> Messages(const std::string& prefix) const {
    std::vector<std::string> out;
    const std::string text = Text();
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      pos = end + 2;
      const size_t header = line.find("><");
      if (header == std::string::npos) continue;
      const size_t close = line.find('>', header + 2);
      if (close == std::string::npos) continue;
      const std::string message = line.substr(close + 1);
      if (message.rfind(prefix, 0) == 0) out.push_back(message);
    }
    return out;
  }

 private:
  PrivateLog() {
    tmp.write("dolog_1.txt", "");
    g_AppLog.Open("OrvLiveAdmin.log", "dolog_1.txt", "", 1048576, LOG_MODE_TRUNCATE, LOG_TRACE, 3, tmp.dir());
  }
  testbed::TempDir tmp;
};

TEST(GlobalSettingLog, TheLineAsWritten) {
  PrivateLog& log = PrivateLog::Get();
  const size_t before = log.Messages("COrvLiveAdmin::UpdateGlobalSetting").size();
  COrvLiveAdmin admin(NoManager);
  GLOBALSETTING s{};
  s.VideoSetting = {4, 9, 1, 1, 2};
  s.SaveSetting.VideoSaveFormat = 1;
  platform::WStrCopy(s.SaveSetting.VideoSavePath, 512, u"/home/user/录像/");
  s.SaveSetting.ImageSaveFormat = 2;
  platform::WStrCopy(s.SaveSetting.ImageSavePath, 512, u"/home/user/shots/");
  s.SaveSetting.GameFullFill = 1;
  s.HotKeySetting = {120, 0x00020053, 0};
  platform::WStrCopy(s.DeviceSetting.Microphone.szFriendlyName, 256, u"Sine source");
  ASSERT_EQ(admin.UpdateGlobalSetting(&s), 0);

  const std::vector<std::string> lines = log.Messages("COrvLiveAdmin::UpdateGlobalSetting");
  ASSERT_EQ(lines.size(), before + 1) << log.Text();
  EXPECT_EQ(lines.back(),
            "COrvLiveAdmin::UpdateGlobalSetting: VIDEOSETTINGINFO: FrameRate:4, Resolution:9, Quality:1, "
            "BitrateUpType:2, CaptureMode:1, SAVESETTING: VideoSaveFormat:1, VideoSavePath:/home/user/录像/, "
            "ImageSaveFormat:2, ImageSavePath:/home/user/shots/, GameFullFill:1, HOTKEYSETTING:StartStopKey:120, "
            "SnatKey:131155, StatusKey:0, DEVICESETTING:Microphone:Sine source, Camera:");
  EXPECT_NE(log.Text().find("< TRACE ><"), std::string::npos);
}

// ---- The exported object ----

TEST(Exports, OneObjectUntilFreedThenAShellThenAFreshObject) {
  PrivateLog& log = PrivateLog::Get();
  const size_t built = log.Messages("COrvLiveAdmin::COrvLiveAdmin Enter").size();
  const size_t destroyed = log.Messages("COrvLiveAdmin::~COrvLiveAdmin Enter").size();
  EXPECT_EQ(FreeOrvLiveAdmin(), 0) << "without an object";
  IOrvLiveAdmin* first = GetOrvLiveAdmin();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetOrvLiveAdmin(), first);
  GAMELIST* games = new GAMELIST;
  EXPECT_EQ(first->GetGameList(games), 0);

  EXPECT_EQ(FreeOrvLiveAdmin(), 0);
  // The kept pointer answers -1 everywhere and touches nothing.
  PresetHookState();
  for (const SlotRow& row : SlotTable()) {
    EXPECT_EQ(row.withNull(first), ORVADMIN_E_NOTAVAILABLE) << "slot " << row.slot;
    Args args;
    EXPECT_EQ(row.withArgs(first, args), ORVADMIN_E_NOTAVAILABLE) << "slot " << row.slot;
  }
  ExpectHookStatePreset();
  EXPECT_EQ(FreeOrvLiveAdmin(), 0) << "a second free";

  IOrvLiveAdmin* second = GetOrvLiveAdmin();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetGameList(games), 0);
  EXPECT_EQ(second->Reserved(), 0);
  EXPECT_EQ(FreeOrvLiveAdmin(), 0);
  delete games;

  EXPECT_EQ(log.Messages("COrvLiveAdmin::COrvLiveAdmin Enter").size(), built + 2) << "built twice";
  EXPECT_EQ(log.Messages("COrvLiveAdmin::~COrvLiveAdmin Enter").size(), destroyed + 2) << "torn down twice";
}

// ---- Records and tables ----

TEST(Records, IndexTablesAndTheirFallBacks) {
  const int rates[] = {10, 15, 20, 25, 30};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(FrameRateOfIndex(i), rates[i]);
  for (int i : {-1, 5, 7, 100}) EXPECT_EQ(FrameRateOfIndex(i), 15) << i;
  const ResolutionSize sizes[] = {{480, 270}, {640, 360}, {800, 450}, {960, 540}, {1280, 720}, {1920, 1080}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ResolutionOfIndex(i).nWidth, sizes[i].nWidth);
    EXPECT_EQ(ResolutionOfIndex(i).nHeight, sizes[i].nHeight);
    EXPECT_EQ(ResolutionOfIndex(i).nWidth * 9, ResolutionOfIndex(i).nHeight * 16) << "16:9";
  }
  for (int i : {-1, 6, 9}) {
    EXPECT_EQ(ResolutionOfIndex(i).nWidth, 800) << i;
    EXPECT_EQ(ResolutionOfIndex(i).nHeight, 450) << i;
  }
}

TEST(GameList, FiftyOneEntriesTheRestZeroTwoCallsIdentical) {
  COrvLiveAdmin admin(NoManager);
  auto first = std::make_unique<GAMELIST>();
  auto second = std::make_unique<GAMELIST>();
  std::memset(first.get(), 0xAB, sizeof(GAMELIST));  // stale contents must be cleared
  ASSERT_EQ(admin.GetGameList(first.get()), 0);
  ASSERT_EQ(admin.GetGameList(second.get()), 0);
  EXPECT_EQ(std::memcmp(first.get(), second.get(), sizeof(GAMELIST)), 0);
  EXPECT_EQ(admin.GetGameList(nullptr), ORVADMIN_E_INVALIDARG);

  const GAMELIST& list = *first;
  ASSERT_EQ(list.nCount, 51);
  const GAMEINFO zero{};
  for (int i = 51; i < kMaxGameListEntries; ++i)
    EXPECT_EQ(std::memcmp(&list.GameInfo[i], &zero, sizeof(GAMEINFO)), 0) << "entry " << i;

  int skins = 0;
  std::vector<std::u16string> names;
  for (int i = 0; i < list.nCount; ++i) {
    const GAMEINFO& g = list.GameInfo[i];
    const size_t nameLen = platform::WStrLen(g.szGameName, 30);
    EXPECT_TRUE(nameLen > 0 && nameLen < 30) << i;
    EXPECT_LT(platform::WStrLen(g.szShortName, 30), 30u) << i;
    EXPECT_GT(platform::WStrLen(g.szShortName, 30), 0u) << i;
    EXPECT_TRUE(g.nExeCount >= 1 && g.nExeCount <= 3) << i;
    for (int e = 0; e < kMaxGameExeNames; ++e) {
      const size_t len = platform::WStrLen(g.szExeName[e], 50);
      EXPECT_LT(len, 50u);
      EXPECT_EQ(len > 0, e < g.nExeCount) << "game " << i << " exe " << e;
    }
    names.emplace_back(g.szGameName, nameLen);
    if (g.bGameSkin) {
      ++skins;
      EXPECT_EQ(std::u16string(g.szExeName[0]), u"orv_d3d9_demo") << "the Direct3D demo has the skins";
    }
    EXPECT_EQ(FindGameInfo(g.szGameName), GetGameTable(nullptr) + i);
  }
  EXPECT_EQ(skins, 1);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "display names identify games";

  // The demo games are in the table; lookups are exact.
  const GAMEINFO* gdi = FindGameInfo(u"Quilsta GDI Demo");
  ASSERT_NE(gdi, nullptr);
  EXPECT_EQ(std::u16string(gdi->szExeName[0]), u"GdiGame");
  EXPECT_EQ(FindGameInfo(u"quilsta gdi demo"), nullptr);
  EXPECT_EQ(FindGameInfo(u"Quilsta GDI Demo "), nullptr);
  EXPECT_EQ(FindGameInfo(nullptr), nullptr);
  WCHAR unterminated[30];
  for (WCHAR& c : unterminated) c = u'x';
  EXPECT_EQ(FindGameInfo(unterminated), nullptr);
}

}  // namespace
