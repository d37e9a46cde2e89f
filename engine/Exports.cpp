// GetOrvLiveAdmin / FreeOrvLiveAdmin. The object lives in static storage: FreeOrvLiveAdmin tears
// it down and leaves a shell in its place whose every operation returns -1, so a caller that
// kept the pointer never reaches freed memory.
#include <mutex>
#include <new>

#include "base/log/AppLog.h"
#include "engine/OrvLiveAdmin.h"

namespace {

class COrvLiveAdminShell final : public IOrvLiveAdmin {
 public:
  int GetHardwareInfo(HARDWAREINFO*) override { return kGone; }
  int InitUploadServerList(const WCHAR[][kServerNameChars], int) override { return kGone; }
  int TestServerSpeed(SERVERSPEEDINFO*, BOOL) override { return kGone; }
  int GetGameList(GAMELIST*) override { return kGone; }
  int GetAudioVideoCaptureDevice(CAPTUREDEVICELIST*) override { return kGone; }
  int GetCurUploadStatus(DWORD*) override { return kGone; }
  int GetDefaultVideoSetting(VIDEOSETTINGINFO*) override { return kGone; }
  int UpdateGlobalSetting(const GLOBALSETTING*) override { return kGone; }
  int GetCurUploadSpeed(int*) override { return kGone; }
  int InitSourceManager(const SOURCEMANAGERPARAM*) override { return kGone; }
  int AddGameSource(const GAMESOURCEINFO*) override { return kGone; }
  int AddRegionSource(const REGIONSOURCEINFO*) override { return kGone; }
  int AddVideoSource(const VIDEOSOURCEINFO*) override { return kGone; }
  int AddTextSource(const TEXTSOURCEINFO*) override { return kGone; }
  int AddPicSource(const PICTURESOURCEINFO*) override { return kGone; }
  int AddCameraSource(const CAMERASOURCEINFO*) override { return kGone; }
  int DelSource(HWND) override { return kGone; }
  int UpdateGameSource(const GAMESOURCEINFO*) override { return kGone; }
  int UpdateRegionSource(const REGIONSOURCEINFO*) override { return kGone; }
  int UpdateVideoSource(const VIDEOSOURCEINFO*) override { return kGone; }
  int UpdateTextSource(const TEXTSOURCEINFO*) override { return kGone; }
  int UpdatePicSource(const PICTURESOURCEINFO*) override { return kGone; }
  int UpdateCameraSource(const CAMERASOURCEINFO*) override { return kGone; }
  int SetSourceKeepRatio(HWND, BOOL) override { return kGone; }
  int ChangeSourceOrder(HWND, int) override { return kGone; }
  int SetSelectedLayer(HWND) override { return kGone; }
  int UpdateGameSkin(BOOL, const WCHAR*, int) override { return kGone; }
  int GetCurGameExeName(WCHAR*, int) override { return kGone; }
  int InitLiveRecord(const LIVERECORDSETTING*) override { return kGone; }
  int Start() override { return kGone; }
  int Stop() override { return kGone; }
  int Reserved() override { return kGone; }
  int PauseAllSource() override { return kGone; }
  int ResumeAllSource() override { return kGone; }
  int StartPreviewCamera(const CAPTUREDEVICEINFO*, HWND) override { return kGone; }
  int StopPreviewCamera() override { return kGone; }
  int SnatGameImage() override { return kGone; }
  int ChangeGameStatusDisplay() override { return kGone; }
  int SetBgAudioVolume(float) override { return kGone; }
  int SetMicrophoneVolume(float) override { return kGone; }
  int GenerateSnatshot() override { return kGone; }
  int EnableRenderThread(BOOL) override { return kGone; }
  int SetRoomID(const WCHAR*) override { return kGone; }
  int EnableChat(BOOL) override { return kGone; }
  int IsD3DFullScreen() override { return kGone; }
  int SetRoomOnlineDomain(const char*) override { return kGone; }
  int SetRoomMsgDomain(const char*) override { return kGone; }
  int SetAllItemDomain(const char*) override { return kGone; }

 private:
  static constexpr int kGone = ORVADMIN_E_NOTAVAILABLE;
};

enum class Held { None, Object, Shell };

constexpr size_t kStorageSize =
    sizeof(COrvLiveAdmin) > sizeof(COrvLiveAdminShell) ? sizeof(COrvLiveAdmin) : sizeof(COrvLiveAdminShell);
alignas(COrvLiveAdmin) alignas(COrvLiveAdminShell) unsigned char g_Storage[kStorageSize];
Held g_held = Held::None;
IOrvLiveAdmin* g_pAdmin = nullptr;  // the object or the shell in g_Storage
std::mutex g_adminLock;

void EnsureLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { g_AppLog.Init("OrvLiveAdmin.log"); });
}

}  // namespace

extern "C" {

IOrvLiveAdmin* GetOrvLiveAdmin() {
  EnsureLibraryLog();
  std::lock_guard<std::mutex> lock(g_adminLock);
  if (g_held == Held::Object) return g_pAdmin;
  if (g_held == Held::Shell) {
    static_cast<COrvLiveAdminShell*>(g_pAdmin)->~COrvLiveAdminShell();
    g_held = Held::None;
    g_pAdmin = nullptr;
  }
  g_pAdmin = new (g_Storage) COrvLiveAdmin();
  g_held = Held::Object;
  return g_pAdmin;
}

int FreeOrvLiveAdmin() {
  std::lock_guard<std::mutex> lock(g_adminLock);
  if (g_held != Held::Object) return 0;
  static_cast<COrvLiveAdmin*>(g_pAdmin)->~COrvLiveAdmin();
  g_pAdmin = new (g_Storage) COrvLiveAdminShell();
  g_held = Held::Shell;
  return 0;
}

}  // extern "C"
