// A recording engine for tests of the main program's core: every call is noted by name (with
// its argument where the tests look at it); device lists, the proposed video setting and the
// hardware record are set by the test.
#pragma once
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/AppModule.h"
#include "engine/IOrvLiveAdmin.h"
#include "platform/win/text.h"

class CRecordingAdmin : public IOrvLiveAdmin {
 public:
  CRecordingAdmin() {
    std::memset(&devices, 0, sizeof devices);
    std::memset(&hardware, 0, sizeof hardware);
    std::memset(&lastSetting, 0, sizeof lastSetting);
  }

  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
  }
  size_t Count(const std::string& call) const {
    size_t n = 0;
    for (const auto& c : Calls()) n += c == call;
    return n;
  }
  void Note(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(call);
  }

  void AddAudio(const std::u16string& name, const std::u16string& display) {
    Add(devices.AudioDevice, devices.nAudioCount, CAPTURE_DEVICE_AUDIO, name, display);
  }
  void AddVideo(const std::u16string& name, const std::u16string& display) {
    Add(devices.VideoDevice, devices.nVideoCount, CAPTURE_DEVICE_VIDEO, name, display);
  }

  int GetHardwareInfo(HARDWAREINFO* p) override {
    Note("GetHardwareInfo");
    if (!p) return ORVADMIN_E_INVALIDARG;
    *p = hardware;
    return hardwareResult;
  }
  int InitUploadServerList(const WCHAR[][kServerNameChars], int) override { return Done("InitUploadServerList"); }
  int TestServerSpeed(SERVERSPEEDINFO*, BOOL) override { return Done("TestServerSpeed"); }
  int GetGameList(GAMELIST*) override { return Done("GetGameList"); }
  int GetAudioVideoCaptureDevice(CAPTUREDEVICELIST* p) override {
    Note("GetAudioVideoCaptureDevice");
    if (!p) return ORVADMIN_E_INVALIDARG;
    *p = devices;
    return devicesResult;
  }
  int GetCurUploadStatus(DWORD*) override { return Done("GetCurUploadStatus"); }
  int GetDefaultVideoSetting(VIDEOSETTINGINFO* p) override {
    Note("GetDefaultVideoSetting");
    if (!p) return ORVADMIN_E_INVALIDARG;
    if (defaultVideoResult == ORVADMIN_OK) *p = defaultVideo;
    return defaultVideoResult;
  }
  int UpdateGlobalSetting(const GLOBALSETTING* p) override {
    Note("UpdateGlobalSetting");
    if (!p) return ORVADMIN_E_INVALIDARG;
    lastSetting = *p;
    return ORVADMIN_OK;
  }
  int GetCurUploadSpeed(int*) override { return Done("GetCurUploadSpeed"); }
  int InitSourceManager(const SOURCEMANAGERPARAM*) override { return Done("InitSourceManager"); }
  int AddGameSource(const GAMESOURCEINFO*) override { return Done("AddGameSource"); }
  int AddRegionSource(const REGIONSOURCEINFO*) override { return Done("AddRegionSource"); }
  int AddVideoSource(const VIDEOSOURCEINFO*) override { return Done("AddVideoSource"); }
  int AddTextSource(const TEXTSOURCEINFO*) override { return Done("AddTextSource"); }
  int AddPicSource(const PICTURESOURCEINFO*) override { return Done("AddPicSource"); }
  int AddCameraSource(const CAMERASOURCEINFO*) override { return Done("AddCameraSource"); }
  int DelSource(HWND) override { return Done("DelSource"); }
  int UpdateGameSource(const GAMESOURCEINFO*) override { return Done("UpdateGameSource"); }
  int UpdateRegionSource(const REGIONSOURCEINFO*) override { return Done("UpdateRegionSource"); }
  int UpdateVideoSource(const VIDEOSOURCEINFO*) override { return Done("UpdateVideoSource"); }
  int UpdateTextSource(const TEXTSOURCEINFO*) override { return Done("UpdateTextSource"); }
  int UpdatePicSource(const PICTURESOURCEINFO*) override { return Done("UpdatePicSource"); }
  int UpdateCameraSource(const CAMERASOURCEINFO*) override { return Done("UpdateCameraSource"); }
  int SetSourceKeepRatio(HWND, BOOL) override { return Done("SetSourceKeepRatio"); }
  int ChangeSourceOrder(HWND, int) override { return Done("ChangeSourceOrder"); }
  int SetSelectedLayer(HWND) override { return Done("SetSelectedLayer"); }
  int UpdateGameSkin(BOOL, const WCHAR*, int) override { return Done("UpdateGameSkin"); }
  int GetCurGameExeName(WCHAR*, int) override { return Done("GetCurGameExeName"); }
  int InitLiveRecord(const LIVERECORDSETTING*) override { return Done("InitLiveRecord"); }
  int Start() override { return Done("Start"); }
  int Stop() override { return Done("Stop"); }
  int Reserved() override { return Done("Reserved"); }
  int PauseAllSource() override { return Done("PauseAllSource"); }
  int ResumeAllSource() override { return Done("ResumeAllSource"); }
  int StartPreviewCamera(const CAPTUREDEVICEINFO*, HWND) override { return Done("StartPreviewCamera"); }
  int StopPreviewCamera() override { return Done("StopPreviewCamera"); }
  int SnatGameImage() override { return Done("SnatGameImage"); }
  int ChangeGameStatusDisplay() override { return Done("ChangeGameStatusDisplay"); }
  int SetBgAudioVolume(float) override { return Done("SetBgAudioVolume"); }
  int SetMicrophoneVolume(float) override { return Done("SetMicrophoneVolume"); }
  int GenerateSnatshot() override { return Done("GenerateSnatshot"); }
  int EnableRenderThread(BOOL b) override { return Done("EnableRenderThread(" + std::to_string(b) + ")"); }
  int SetRoomID(const WCHAR*) override { return Done("SetRoomID"); }
  int EnableChat(BOOL b) override { return Done("EnableChat(" + std::to_string(b) + ")"); }
  int IsD3DFullScreen() override { return Done("IsD3DFullScreen"); }
  int SetRoomOnlineDomain(const char*) override { return Done("SetRoomOnlineDomain"); }
  int SetRoomMsgDomain(const char*) override { return Done("SetRoomMsgDomain"); }
  int SetAllItemDomain(const char*) override { return Done("SetAllItemDomain"); }

  CAPTUREDEVICELIST devices;
  int devicesResult = ORVADMIN_OK;
  VIDEOSETTINGINFO defaultVideo{2, 3, 1, 0, 1};
  int defaultVideoResult = ORVADMIN_OK;
  HARDWAREINFO hardware;
  int hardwareResult = ORVADMIN_OK;
  GLOBALSETTING lastSetting;

 private:
  int Done(const std::string& call) {
    Note(call);
    return ORVADMIN_OK;
  }
  static void Add(CAPTUREDEVICEINFO* list, int& count, int kind, const std::u16string& name,
                  const std::u16string& display) {
    CAPTUREDEVICEINFO& d = list[count++];
    d.bValid = kind;
    platform::WStrCopy(d.szFriendlyName, std::size(d.szFriendlyName), name);
    platform::WStrCopy(d.szDisplayName, std::size(d.szDisplayName), display);
    d.clsid.Data1 = static_cast<DWORD>(count * 100 + kind);
  }

  mutable std::mutex m_lock;
  std::vector<std::string> m_calls;
};

// The engine source of the start-up module: notes Get and Free into the admin's calls; no engine
// at all when not available.
class CFakeEngine : public IAppEngine {
 public:
  explicit CFakeEngine(CRecordingAdmin& admin, bool available = true) : m_admin(admin), m_available(available) {}
  IOrvLiveAdmin* GetOrvLiveAdmin() override {
    m_admin.Note("GetOrvLiveAdmin");
    return m_available ? &m_admin : nullptr;
  }
  int FreeOrvLiveAdmin() override {
    m_admin.Note("FreeOrvLiveAdmin");
    return 0;
  }

 private:
  CRecordingAdmin& m_admin;
  bool m_available;
};

// A background task that notes "<name> start", waits until it is stopped, notes "<name> end".
inline AppTask WaitingTask(CRecordingAdmin& events, const std::string& name) {
  return [&events, name](CStopSignal& stop) {
    events.Note(name + " start");
    while (!stop.WaitFor(60000)) {
    }
    events.Note(name + " end");
  };
}
