// The checks of a live or record setting, the encoder's parameter blocks as a second process
// reads them, the MivLiveCodec.ini keys, and Start/Stop with a scene of test layers and a
// stand-in encoder process (the real encoder runs in engine_live_tests).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/records/EncoderBlocks.h"
#include "base/shm/SharedMemory.h"
#include "base/shm/tests/ShmPeer.h"
#include "engine/OrvLiveAdmin.h"
#include "engine/SourceManager.h"
#include "engine/SpeedTest.h"
#include "engine/tests/support/CompositorEnv.h"
#include "engine/tests/support/TestLayers.h"
#include "platform/ipc/named_objects.h"
#include "platform/win/process.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"
#include "testbed/common/Ports.h"
#include "testbed/common/TempDir.h"

struct LiveRecordTestAccess {
  static void Store(COrvLiveAdmin& admin, const LIVERECORDSETTING& s) { admin.m_LiveRecordSetting = s; }
  static LIVERECORDSETTING Stored(const COrvLiveAdmin& admin) { return admin.m_LiveRecordSetting; }
};

namespace {

using namespace enginetest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

template <size_t N>
void SetText(WCHAR (&dst)[N], const std::string& text) {
  platform::WStrCopy(dst, N, platform::Utf8ToUtf16(text));
}

// A valid recording: FLV, 640 x 360 at 30 fps, no devices, no hotkeys.
LIVERECORDSETTING Recording(const std::string& folder) {
  LIVERECORDSETTING s{};
  s.GlobalSetting.VideoSetting = VIDEOSETTINGINFO{4, 1, 1, 0, 0};
  SetText(s.GlobalSetting.SaveSetting.VideoSavePath, folder);
  s.LiveRecordInfo.LiveRecordType = 1;
  s.Volume = VOLUME{0.75, 0.5};
  return s;
}

// A valid live broadcast of account "12345", stream 77.
LIVERECORDSETTING Live(const std::string& folder, int nType = 0) {
  LIVERECORDSETTING s = Recording(folder);
  s.LiveRecordInfo.LiveRecordType = nType;
  s.LiveRecordInfo.LiveReleaseType = 1;
  SetText(s.LiveRecordInfo.LiveTitle, "evening run");
  SetText(s.UserInfo.szMiv, "12345");
  s.UserInfo.StreamID = 77;
  return s;
}

// The upload server 127.0.0.1 whose check port listens (or not).
class UploadServer {
 public:
  explicit UploadServer(bool reachable) {
    uint16_t port = 0;
    if (reachable) {
      m_fd = testbed::ListenLoopback(16, &port);
    } else {
      port = static_cast<uint16_t>(testbed::ClosedPort());
    }
    SpeedTestSettings s;
    s.servers = {"127.0.0.1"};
    s.server = "127.0.0.1";
    s.checkPort = port;
    s.speedTestPort = static_cast<WORD>(testbed::ClosedPort());
    UploadServers().Reset(s);
  }
  ~UploadServer() {
    if (m_fd >= 0) close(m_fd);
  }

 private:
  int m_fd = -1;
};

// The sound server's sine microphone as the device list gives it.
CAPTUREDEVICEINFO SineMicrophone(COrvLiveAdmin& admin) {
  static CAPTUREDEVICELIST list{};
  admin.GetAudioVideoCaptureDevice(&list);
  for (int i = 0; i < list.nAudioCount; ++i)
    if (platform::Utf16ToUtf8(list.AudioDevice[i].szDisplayName).find("sine_mic") != std::string::npos)
      return list.AudioDevice[i];
  return list.nAudioCount > 0 ? list.AudioDevice[0] : CAPTUREDEVICEINFO{};
}

class InitLiveRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { OpenTestLog(); }
  testbed::TempDir dir;
  COrvLiveAdmin admin{nullptr};
};

// Every check in its order: the first failing one gives its code and logs its message at the
// error level; a refusal leaves the stored setting as it was.
TEST_F(InitLiveRecordTest, FirstFailingCheckGivesItsCodeAndMessage) {
  const std::string folder = dir.dir();
  const std::string kPrefix = "COrvLiveAdmin::InitLiveRecord";
  UploadServer reachable(true);
  struct Case {
    const char* name;
    std::function<void(LIVERECORDSETTING&)> change;
    int code;
    std::string message;  // after the prefix; empty for an accepted setting
    bool live = false;
  };
  const CAPTUREDEVICEINFO mic = SineMicrophone(admin);
  ASSERT_NE(mic.szFriendlyName[0], 0) << "the test sound server has no microphone";
  const std::vector<Case> cases = {
      {"record type 3", [](auto& s) { s.LiveRecordInfo.LiveRecordType = 3; }, -26, ": Not support live record type(3)."},
      {"record type -1", [](auto& s) { s.LiveRecordInfo.LiveRecordType = -1; }, -26,
       ": Not support live record type(-1)."},
      {"release type 2", [](auto& s) { s.LiveRecordInfo.LiveReleaseType = 2; }, -27,
       ": Not support live release type(2).", true},
      {"no account", [](auto& s) { s.UserInfo.szMiv[0] = 0; }, -14, ": Ready to live but user miv is null.", true},
      {"no stream id", [](auto& s) { s.UserInfo.StreamID = 0; }, -15, ": Ready to live but user id is null.", true},
      {"normal broadcast without title", [](auto& s) { s.LiveRecordInfo.LiveTitle[0] = 0; }, -16,
       ": Ready to live release but title is null.", true},
      {"test broadcast without title",
       [](auto& s) {
         s.LiveRecordInfo.LiveReleaseType = 0;
         s.LiveRecordInfo.LiveTitle[0] = 0;
       },
       0, "", true},
      {"frame rate 5 before resolution 9",
       [](auto& s) {
         s.GlobalSetting.VideoSetting.FrameRate = 5;
         s.GlobalSetting.VideoSetting.Resolution = 9;
       },
       -22, ": Not support video frame rate(5)."},
      {"resolution 6", [](auto& s) { s.GlobalSetting.VideoSetting.Resolution = 6; }, -23,
       ": Not support video resolution(6)."},
      {"quality 3", [](auto& s) { s.GlobalSetting.VideoSetting.Quality = 3; }, -24, ": Not support video quality(3)."},
      {"bit-rate raise 3", [](auto& s) { s.GlobalSetting.VideoSetting.BitrateUpType = 3; }, -39,
       ": Not support video bitrate up type(3)."},
      {"capture mode 2", [](auto& s) { s.GlobalSetting.VideoSetting.CaptureMode = 2; }, -25,
       ": Not support capture mode(2)."},
      {"save format 2", [](auto& s) { s.GlobalSetting.SaveSetting.VideoSaveFormat = 2; }, -20,
       ": Not support video save format(2)."},
      {"image format 3", [](auto& s) { s.GlobalSetting.SaveSetting.ImageSaveFormat = 3; }, -21,
       ": Not support image save format(3)."},
      {"path without '/'", [&](auto& s) { SetText(s.GlobalSetting.SaveSetting.VideoSavePath, dir.path()); }, -17,
       ": video save directory is not exist."},
      {"empty path", [](auto& s) { s.GlobalSetting.SaveSetting.VideoSavePath[0] = 0; }, -17,
       ": video save directory is not exist."},
      {"missing folder", [&](auto& s) { SetText(s.GlobalSetting.SaveSetting.VideoSavePath, folder + "gone/"); }, -17,
       ": video save directory is not exist."},
      {"a file, not a folder",
       [&](auto& s) {
         dir.write("file", "x");
         SetText(s.GlobalSetting.SaveSetting.VideoSavePath, folder + "file/");
       },
       -17, ": video save directory is not exist."},
      {"the root", [](auto& s) { SetText(s.GlobalSetting.SaveSetting.VideoSavePath, "/"); }, 0, ""},
      {"hotkeys 0 and 0", [](auto& s) { s.GlobalSetting.HotKeySetting = HOTKEYSETTING{0, 0, 0}; }, 0, ""},
      {"hotkeys 120 and 120", [](auto& s) { s.GlobalSetting.HotKeySetting = HOTKEYSETTING{120, 0, 120}; }, -19,
       ": hotkey conflict."},
      {"hotkeys 120 and 119", [](auto& s) { s.GlobalSetting.HotKeySetting = HOTKEYSETTING{120, 120, 119}; }, 0, ""},
      {"missing microphone",
       [&](auto& s) {
         s.GlobalSetting.DeviceSetting.Microphone = mic;
         SetText(s.GlobalSetting.DeviceSetting.Microphone.szFriendlyName, "No Such Microphone");
         s.GlobalSetting.DeviceSetting.Microphone.clsid = GUID{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
       },
       -5, ": Microphone device is not exist."},
      {"the sine microphone", [&](auto& s) { s.GlobalSetting.DeviceSetting.Microphone = mic; }, 0, ""},
      {"missing camera",
       [](auto& s) {
         s.GlobalSetting.DeviceSetting.Camera.bValid = 1;
         SetText(s.GlobalSetting.DeviceSetting.Camera.szFriendlyName, "No Such Camera");
         SetText(s.GlobalSetting.DeviceSetting.Camera.szDisplayName, "/dev/video-none");
       },
       -4, ": Camera device not exist."},
  };
  // A first accepted setting, which every refusal below must leave in place.
  LIVERECORDSETTING first = Recording(folder);
  first.GlobalSetting.VideoSetting.Resolution = 3;
  ASSERT_EQ(admin.InitLiveRecord(&first), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LIVERECORDSETTING s = c.live ? Live(folder) : Recording(folder);
    c.change(s);
    const std::string before = ReadLog();
    EXPECT_EQ(admin.InitLiveRecord(&s), c.code);
    const std::string added = ReadLog().substr(before.size());
    if (c.code != 0) {
      EXPECT_NE(added.find("< ERROR ><"), std::string::npos) << added;
      EXPECT_NE(added.find(">" + kPrefix + c.message + "\r\n"), std::string::npos) << added;
      EXPECT_EQ(LiveRecordTestAccess::Stored(admin).GlobalSetting.VideoSetting.Resolution, 3);
    } else {
      const LIVERECORDSETTING stored = LiveRecordTestAccess::Stored(admin);
      EXPECT_EQ(std::memcmp(&stored, &s, sizeof s), 0);
      EXPECT_NE(added.find(">" + kPrefix + ": USERINFO: Miv:"), std::string::npos) << added;
      ASSERT_EQ(admin.InitLiveRecord(&first), 0);
    }
  }
  EXPECT_EQ(admin.InitLiveRecord(nullptr), ORVADMIN_E_INVALIDARG);
}

// The connection check: a live type needs the upload server; a recording does not look at
// account, stream id or server at all.
TEST_F(InitLiveRecordTest, OnlyLiveTypesNeedAccountAndServer) {
  UploadServer unreachable(false);
  for (int type : {0, 2}) {
    LIVERECORDSETTING s = Live(dir.dir(), type);
    EXPECT_EQ(admin.InitLiveRecord(&s), ORVADMIN_E_NETWORK) << type;
  }
  EXPECT_TRUE(LogHas(">COrvLiveAdmin::InitLiveRecord Ready to live but connect stream server fail.\r\n"));
  LIVERECORDSETTING s = Recording(dir.dir());
  s.LiveRecordInfo.LiveReleaseType = 7;
  EXPECT_EQ(admin.InitLiveRecord(&s), 0);
  UploadServer reachable(true);
  s = Live(dir.dir(), 2);
  EXPECT_EQ(admin.InitLiveRecord(&s), 0);
}

// ---- The parameter blocks and keys ----

void PutInt(std::vector<BYTE>& b, size_t off, int32_t v) { std::memcpy(&b[off], &v, 4); }
void PutText(std::vector<BYTE>& b, size_t off, const std::u16string& t) { std::memcpy(&b[off], t.data(), t.size() * 2); }

// A block as a second process sees it: opened by orv_shm_peer and dumped under its lock.
std::vector<BYTE> ReadBlock(shmtest::Peer& peer, const char* name, size_t size, const std::string& file) {
  if (peer.Do("create " + std::string(name) + " " + std::to_string(size) + " 0") != "ok") return {};
  if (peer.Do("dump " + file) != "ok") return {};
  std::ifstream in(file, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EncoderBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenTestLog();
    admin.SetEncoderFolder(codec.dir());
  }
  std::string Ini(const char* section, const char* key) {
    return platform::ProfileString(codec.file("MivLiveCodec.ini"), section, key, "(none)");
  }
  testbed::TempDir dir, codec;
  COrvLiveAdmin admin{nullptr};
};

TEST_F(EncoderBlocksTest, ReadByASecondProcessByteForByte) {
  UploadServer reachable(true);
  COrvLiveAdmin probe(nullptr);
  const CAPTUREDEVICEINFO mic = SineMicrophone(probe);
  struct Case {
    const char* name;
    int type, saveFormat, resolution, frameRate;
    bool microphone;
    int width, height, rate, streamFormat;
  };
  const Case cases[] = {
      {"1080p30 MP4 recording", 1, 1, 5, 4, true, 1920, 1080, 30, 1},
      {"index fall-backs, live", 0, 1, 9, 8, false, 800, 450, 15, 0},
      {"live and record, 360p10", 2, 0, 1, 0, true, 640, 360, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LIVERECORDSETTING s = Live(dir.dir(), c.type);
    s.GlobalSetting.VideoSetting = VIDEOSETTINGINFO{c.frameRate, c.resolution, 2, 0, 1};
    s.GlobalSetting.SaveSetting.VideoSaveFormat = c.saveFormat;
    s.UserInfo.StreamID = 0xFFFFFFF0u;
    if (c.microphone) s.GlobalSetting.DeviceSetting.Microphone = mic;
    LiveRecordTestAccess::Store(admin, s);
    ASSERT_EQ(admin.InitOrvEncodeInfo(), 0);

    std::vector<BYTE> want(sizeof(SM_APP_PARAM), 0);
    PutInt(want, 0, c.type);
    PutInt(want, 4, c.streamFormat);
    PutText(want, 8, platform::Utf8ToUtf16(dir.dir()));
    for (auto [off, v] : {std::pair{1032, c.width}, {1036, c.height}, {1040, 24}, {1044, c.rate}, {1048, 2}, {1052, 1},
                          {1584, admin.MicCaptureMode()}})
      PutInt(want, off, v);
    if (c.microphone) {
      PutText(want, 1056, reinterpret_cast<const char16_t*>(mic.szFriendlyName));
      std::memcpy(&want[1568], &mic.clsid, 16);
    }
    shmtest::Peer peer;
    EXPECT_EQ(ReadBlock(peer, kShareSmAppParam, sizeof(SM_APP_PARAM), dir.file("app.bin")), want);

    std::vector<BYTE> info = ReadBlock(peer, kShareSmInfoParam, sizeof(SM_INFO_PARAM), dir.file("info.bin"));
    ASSERT_EQ(info.size(), sizeof(SM_INFO_PARAM));
    double bg, micVol;
    std::memcpy(&bg, &info[0], 8);
    std::memcpy(&micVol, &info[8], 8);
    EXPECT_EQ(bg, 0.75);
    EXPECT_EQ(micVol, 0.5);
    int32_t run;
    std::memcpy(&run, &info[28], 4);
    EXPECT_EQ(run, 1);

    EXPECT_EQ(Ini("VideoQuality", "Style"), std::to_string(c.resolution));
    EXPECT_EQ(Ini("Root", "ProgramID"), c.type == 1 ? "(none)" : "-16");
    EXPECT_EQ(Ini("PUSH", "PushServerIP"), "127.0.0.1");
    std::filesystem::remove(codec.file("MivLiveCodec.ini"));
  }
}

// The upload speed and bit rates belong to the encoder: a new start zeroes the speed and keeps
// the rates of a block the encoder still holds; GetCurUploadSpeed truncates.
TEST_F(EncoderBlocksTest, RunTimeBlockOwnershipAndTruncation) {
  UploadServer reachable(true);
  int speed = 99;
  EXPECT_EQ(admin.GetCurUploadSpeed(&speed), ORVADMIN_E_NOTAVAILABLE);
  EXPECT_EQ(speed, 0);
  EXPECT_EQ(admin.SetBgAudioVolume(0.5f), ORVADMIN_E_NOTAVAILABLE);
  EXPECT_EQ(admin.SetMicrophoneVolume(0.5f), ORVADMIN_E_NOTAVAILABLE);

  LiveRecordTestAccess::Store(admin, Live(dir.dir(), 0));
  ASSERT_EQ(admin.InitOrvEncodeInfo(), 0);
  // The encoder's own hold on the block.
  CSharedMemory encoder(kShareSmInfoParam, sizeof(SM_INFO_PARAM));
  auto* info = static_cast<SM_INFO_PARAM*>(encoder.Create());
  ASSERT_NE(info, nullptr);
  for (auto [written, read] : {std::pair{7.9f, 7}, {-1.0f, -1}, {-7.9f, -7}, {0.4f, 0}, {1e20f, 0}}) {
    info->nUploadSpeed = written;
    EXPECT_EQ(admin.GetCurUploadSpeed(&speed), 0);
    EXPECT_EQ(speed, read) << written;
  }
  EXPECT_EQ(admin.SetBgAudioVolume(0.25f), 0);
  EXPECT_EQ(admin.SetMicrophoneVolume(1.5f), 0);
  EXPECT_EQ(info->fVolBackground, 0.25);
  EXPECT_EQ(info->fVolMicrophone, 1.5);

  info->nUploadSpeed = 300.0f;
  info->fVideoKbps = 800.0f;
  info->fAudioKbps = 64.0f;
  info->bStart = 0;
  ASSERT_EQ(admin.InitOrvEncodeInfo(), 0);
  EXPECT_EQ(info->nUploadSpeed, 0.0f);
  EXPECT_EQ(info->fVideoKbps, 800.0f);
  EXPECT_EQ(info->fAudioKbps, 64.0f);
  EXPECT_EQ(info->bStart, 1);
  EXPECT_EQ(info->fVolBackground, 0.75);
}

// [PUSH] PushServerSelect chooses the push server by hand; without an address the current
// selection stays.
TEST_F(EncoderBlocksTest, HandChosenPushServerBecomesTheSelection) {
  UploadServer reachable(true);
  LiveRecordTestAccess::Store(admin, Live(dir.dir(), 0));
  struct Case {
    std::string ini;
    std::string push;
  };
  const Case cases[] = {
      {"[PUSH]\nPushServerSelect=1\nPushServerSelIP=10.1.2.3\n", "10.1.2.3"},
      {"[PUSH]\nPushServerSelect=1\n", "10.1.2.3"},  // the selection made above is kept
      {"[PUSH]\nPushServerSelect=0\nPushServerSelIP=10.9.9.9\n", "10.1.2.3"},
      {"[PUSH]\nPushServerSelect=1\nPushServerSelIP=" + std::string(60, '9') + "\n", std::string(49, '9')},
  };
  for (const Case& c : cases) {
    codec.write("MivLiveCodec.ini", c.ini);
    ASSERT_EQ(admin.InitOrvEncodeInfo(), 0);
    EXPECT_EQ(Ini("PUSH", "PushServerIP"), c.push) << c.ini;
    EXPECT_EQ(UploadServers().Server(), c.push) << c.ini;
  }
  EXPECT_TRUE(LogHas(">COrvLiveAdmin::InitOrvEncodeInfo manual select push server: 10.1.2.3\r\n"));
}

// ---- Start and Stop with a scene and a stand-in encoder ----

// The scene of the engine, noting each upload speed it relays.
class RelayManager : public CSourceManager {
 public:
  using CSourceManager::CSourceManager;
  int UpdateUploadSpeed(double dKBps) override {
    std::lock_guard<std::mutex> lock(m_mu);
    relays.push_back(Clock::now());
    lastSpeed = dKBps;
    return CSourceManager::UpdateUploadSpeed(dKBps);
  }
  std::vector<Clock::time_point> Relays() {
    std::lock_guard<std::mutex> lock(m_mu);
    return relays;
  }
  double lastSpeed = 0;

 private:
  std::mutex m_mu;
  std::vector<Clock::time_point> relays;
};

CTestLayerFactory g_factory;
RelayManager* g_manager = nullptr;
CSourceControlManager* MakeManager() { return g_manager = new RelayManager(&g_factory); }

class StartStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenTestLog();
    SetSettings(4, 1);
    admin = std::make_unique<COrvLiveAdmin>(MakeManager);
    manager = g_manager;
    ASSERT_EQ(manager->UpdateEncodeImage(640, 360), 0);
    // The stand-in encoder: a process named OrvEncoder that runs until it is ended.
    std::filesystem::copy_file(std::string(getenv("ORV_TEST_DIR")) + "/orv_test_sleeper", encoder.file("OrvEncoder"));
    admin->SetEncoderFolder(encoder.dir());
  }
  void TearDown() override {
    if (admin) admin->KillEncoderProcess();
  }
  SM_INFO_PARAM Info() {
    CSharedMemory mem(kShareSmInfoParam, sizeof(SM_INFO_PARAM));
    auto* p = static_cast<SM_INFO_PARAM*>(mem.Create());
    return p ? *p : SM_INFO_PARAM{};
  }
  testbed::TempDir dir, encoder;
  UploadServer server{true};
  std::unique_ptr<COrvLiveAdmin> admin;
  RelayManager* manager = nullptr;
};

TEST_F(StartStopTest, StartRefusesWithoutASettingAndWhileRunning) {
  EXPECT_EQ(admin->Start(), ORVADMIN_E_NOTAVAILABLE);
  EXPECT_FALSE(manager->IsEncoding());
  EXPECT_EQ(admin->EncoderPid(), 0);
  EXPECT_TRUE(LogHas(">COrvLiveAdmin::Start No live record setting was accepted.\r\n"));

  LIVERECORDSETTING s = Live(dir.dir(), 2);
  ASSERT_EQ(admin->InitLiveRecord(&s), 0);
  ASSERT_EQ(admin->Start(), 0);
  EXPECT_TRUE(manager->IsEncoding());
  EXPECT_EQ(manager->GetLiveRecordType(), 2);
  const pid_t pid = admin->EncoderPid();
  EXPECT_TRUE(admin->EncoderRunning());
  EXPECT_EQ(Info().bStart, 1);
  EXPECT_EQ(admin->Start(), ORVADMIN_E_NOTAVAILABLE);
  EXPECT_EQ(admin->EncoderPid(), pid);
  EXPECT_TRUE(admin->EncoderRunning());
  EXPECT_TRUE(WaitFor([] {
    return LogCount(">COrvLiveAdmin::UpdateEncodeStatusThread Start.\r\n") ==
           LogCount(">COrvLiveAdmin::UpdateEncodeStatusThread Exit.\r\n") + 1;
  })) << "one status thread runs";

  EXPECT_EQ(admin->Stop(), 0);
  EXPECT_FALSE(manager->IsEncoding());
  EXPECT_EQ(Info().bStart, 0);
  EXPECT_EQ(LogCount(">COrvLiveAdmin::UpdateEncodeStatusThread Start."),
            LogCount(">COrvLiveAdmin::UpdateEncodeStatusThread Exit."));
  EXPECT_EQ(admin->Stop(), 0);
  // The blocks outlive Stop.
  EXPECT_EQ(admin->SetBgAudioVolume(0.0f), 0);
  int speed = -5;
  EXPECT_EQ(admin->GetCurUploadSpeed(&speed), 0);
  EXPECT_EQ(speed, 0);
}

// The status thread relays the encoder's speed at once and then every two seconds, for live
// types only.
TEST_F(StartStopTest, StatusThreadRelaysEveryTwoSecondsForLiveTypes) {
  LIVERECORDSETTING s = Recording(dir.dir());
  ASSERT_EQ(admin->InitLiveRecord(&s), 0);
  ASSERT_EQ(admin->Start(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(manager->Relays().empty());
  ASSERT_EQ(admin->Stop(), 0);
  // The stand-in does not watch the run flag; a real encoder would end by itself.
  EXPECT_EQ(admin->KillEncoderProcess(), 0);
  EXPECT_EQ(admin->KillEncoderProcess(), -1);

  s = Live(dir.dir(), 0);
  ASSERT_EQ(admin->InitLiveRecord(&s), 0);
  const auto start = Clock::now();
  ASSERT_EQ(admin->Start(), 0);
  {
    CSharedMemory mem(kShareSmInfoParam, sizeof(SM_INFO_PARAM));
    auto* p = static_cast<SM_INFO_PARAM*>(mem.Create());
    ASSERT_NE(p, nullptr);
    p->nUploadSpeed = 321.5f;
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  }
  ASSERT_EQ(admin->Stop(), 0);
  const auto relays = manager->Relays();
  ASSERT_GE(relays.size(), 3u);
  EXPECT_LT(relays[0] - start, std::chrono::milliseconds(500));
  for (size_t i = 1; i < relays.size(); ++i) {
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(relays[i] - relays[i - 1]).count();
    EXPECT_GE(gap, 1900);
    EXPECT_LE(gap, 2600);
  }
  EXPECT_EQ(manager->lastSpeed, 321.5);
  const size_t after = relays.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(manager->Relays().size(), after) << "no relay after Stop";
}

// A start that fails at a step takes back what it did and can be tried again.
TEST_F(StartStopTest, AFailedStartIsUndone) {
  LIVERECORDSETTING s = Live(dir.dir(), 2);
  ASSERT_EQ(admin->InitLiveRecord(&s), 0);
  testbed::TempDir empty;
  admin->SetEncoderFolder(empty.dir());
  EXPECT_EQ(admin->Start(), ORVADMIN_E_NOTAVAILABLE);
  EXPECT_FALSE(manager->IsEncoding());
  EXPECT_EQ(admin->SetBgAudioVolume(1.0f), ORVADMIN_E_NOTAVAILABLE) << "the parameter blocks are gone";
  {
    CSharedMemory frame(kShareEncodeRGB24, 640 * 360 * 3, TRUE, TRUE);
    EXPECT_NE(frame.Create(), nullptr) << "the encode frame block is gone";
  }
  EXPECT_TRUE(LogHas(">COrvLiveAdmin::Start The encoder could not be started.\r\n"));

  admin->SetEncoderFolder(encoder.dir());
  EXPECT_EQ(admin->Start(), 0);
  EXPECT_TRUE(admin->EncoderRunning());
  EXPECT_EQ(admin->Stop(), 0);
}

// The encoder the engine started is the one it ends; an encoder that died grades as no upload.
TEST_F(StartStopTest, ADeadEncoderMeansNoUpload) {
  LIVERECORDSETTING s = Live(dir.dir(), 0);
  ASSERT_EQ(admin->InitLiveRecord(&s), 0);
  // Another OrvEncoder of the same user that this engine did not start.
  testbed::TempDir other;
  std::filesystem::copy_file(encoder.file("OrvEncoder"), other.file("OrvEncoder"));
  const pid_t foreign = platform::StartProcess(other.file("OrvEncoder"), {});
  ASSERT_GT(foreign, 0);
  ASSERT_EQ(admin->Start(), 0);
  const pid_t pid = admin->EncoderPid();
  UploadServers().Select("127.0.0.1", 2000);
  {
    CSharedMemory mem(kShareSmInfoParam, sizeof(SM_INFO_PARAM));
    auto* p = static_cast<SM_INFO_PARAM*>(mem.Create());
    ASSERT_NE(p, nullptr);
    p->nUploadSpeed = 500.0f;
    p->fVideoKbps = 800.0f;
    p->fAudioKbps = 64.0f;
  }
  DWORD status = 0;
  EXPECT_EQ(admin->GetCurUploadStatus(&status), 0);
  EXPECT_GT(status, 0u);
  kill(pid, SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return admin->GetCurUploadStatus(&status) == ORVADMIN_E_NETWORK; }, 3000));
  EXPECT_EQ(status, 0u);
  const auto t0 = Clock::now();
  EXPECT_EQ(admin->Stop(), 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
  EXPECT_TRUE(platform::IsProcessRunning(foreign)) << "only the engine's own encoder is ended";
  platform::TerminateProcess(foreign);
  platform::WaitForProcessExit(foreign, 5000);
}

// An encoder killed mid-recording may still be ending when Stop comes: its first thread is a
// zombie, another still holds the frame block. Stop lets it end first, so the block, whose
// holders are then all gone, goes with the stop.
TEST_F(StartStopTest, TheFrameBlockGoesWithTheStopAfterTheEncoderDied) {
  fs::remove(encoder.file("OrvEncoder"));
  fs::copy_file(std::string(getenv("ORV_TEST_DIR")) + "/engine_dying_encoder", encoder.file("OrvEncoder"));
  LIVERECORDSETTING s = Recording(dir.dir());
  ASSERT_EQ(admin->InitLiveRecord(&s), 0);
  ASSERT_EQ(admin->Start(), 0);
  const pid_t pid = admin->EncoderPid();
  ASSERT_GT(pid, 0);
  // Its first thread has ended while a second one still holds the block.
  auto dyingWithTheBlock = [pid] {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return text.find("State:\tZ") != std::string::npos && text.find("Threads:\t1\n") == std::string::npos &&
           text.find("Threads:\t") != std::string::npos;
  };
  ASSERT_TRUE(WaitFor(dyingWithTheBlock, 10000));
  EXPECT_FALSE(admin->EncoderRunning());
  EXPECT_EQ(admin->Stop(), 0);
  const std::string frameBlock = "/dev/shm" + platform::ipc::UserObjectName(kShareEncodeRGB24);
  // Well past the encoder's end: a block left by the stop stays for good.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_FALSE(fs::exists(frameBlock)) << "left behind by the stop";
  CSharedMemory frame(kShareEncodeRGB24, 640 * 360 * 3, TRUE, TRUE);
  EXPECT_NE(frame.Create(), nullptr) << "nobody holds the frame block";
}

}  // namespace
