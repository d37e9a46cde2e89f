#include "engine/SourceManager.h"

#include <algorithm>
#include <new>

#include "base/log/AppLog.h"
#include "base/shm/SharedMemory.h"
#include "engine/GlobalSetting.h"
#include "hook/Glint32.h"
#include "outside/tamkey/Tamkey.h"
#include "platform/win/debug.h"
#include "platform/win/module.h"
#include "platform/win/profile.h"
#include "platform/window/window.h"

namespace {

const char* DelLine(int nType) {
  switch (nType) {
    case LAYER_GAME: return "%s Del Game Source.";
    case LAYER_REGION: return "%s Del Region Source.";
    case LAYER_VIDEO: return "%s Del Video Source.";
    case LAYER_TEXT: return "%s Del Text Source.";
    case LAYER_PICTURE: return "%s Del Picture Source.";
    case LAYER_CAMERA: return "%s Del Camera Source.";
  }
  return "%s Del Source.";
}

}  // namespace

CSourceManager::CSourceManager(ILayerFactory* pFactory, const std::string& szCodecIni)
    : m_pFactory(pFactory ? pFactory : DefaultLayerFactory()) {
  const std::string ini = szCodecIni.empty() ? platform::GetProgramFolder() + "MivLiveCodec.ini" : szCodecIni;
  m_nRenderMode = platform::ProfileInt(ini, "Root", "RenderMode", 0);
}

CSourceManager::~CSourceManager() {
  // The preview, then the overlay thread; both end at their next pass.
  EnableRenderThread(0);
  m_bStopOverlay.store(true);
  if (m_hOverlayThread.joinable()) m_hOverlayThread.join();
  {
    platform::AutoLock lock(m_csEncodeBlock);
    m_pEncodeView = nullptr;
    m_pEncodeBlock.reset();
  }
  {
    platform::AutoLock lock(m_csEncodeImage);
    m_pEncodeImage.reset();
    platform::AutoLock lockPreview(m_csPreviewImage);
    m_pPreviewImage.reset();
  }
  // Layers in list order; each destructor stops its own threads.
  std::vector<LAYER_ENTRY> layers;
  {
    platform::AutoLock lock(m_csLayerList);
    layers.swap(m_LayerList);
  }
  for (auto& e : layers) e.pManager.reset();
  UninstallHook();
}

// ---- Start-up ----

int CSourceManager::InitSourceManager(const SOURCEMANAGERPARAM* pParam) {
  static const char* kName = "CSourceControlManager::InitSourceManager";
  if (!pParam) return -7;
  // Initialised once (also when the first call brought no windows).
  if (m_hBgWnd.load() || m_hMsgWnd.load() || m_bInitialised.exchange(true)) return 0;
  m_hBgWnd.store(pParam->hBgWnd);
  m_hMsgWnd.store(pParam->hMsgWnd);
  SetMsgWnd(pParam->hMsgWnd);
  m_bHotkeyHook = InstallHook(0) != 0;
  RECT rc{};
  platform::GetClientRect(pParam->hBgWnd, &rc);
  ORV_LOG(LOG_TRACE, "%s Background Window = %dx%d", kName, static_cast<int>(rc.right - rc.left),
          static_cast<int>(rc.bottom - rc.top));
  m_bStopOverlay.store(false);
  try {
    m_hOverlayThread = std::thread([this] { OverlayThread(); });
  } catch (const std::system_error&) {
    ORV_LOG(LOG_ERROR, "%s The overlay thread cannot be started.", kName);
  }
  if (!m_bStopRender.load()) StartPreview(kName);
  ORV_LOG(LOG_TRACE, "%s Success.", kName);
  return 0;
}

// ---- Adding, updating, deleting ----

template <int nType>
int CSourceManager::AddSource(const typename LayerRecordOf<nType>::type* pInfo, const char* pszName) {
  using Record = typename LayerRecordOf<nType>::type;
  if (!pInfo) return -7;
  std::unique_ptr<CLayerBase> layer;
  int nRet = m_pFactory->CreateLayer(nType, &layer);
  if (nRet < 0) return nRet;
  auto* source = dynamic_cast<CLayerSource<Record>*>(layer.get());
  if (!source) {
    ORV_LOG(LOG_ERROR, "%s The layer of type %d has another record type.", pszName, nType);
    return -1;
  }
  nRet = source->SetInfo(pInfo);
  if (nRet < 0) return nRet;  // the new layer goes, the list is untouched
  source->Start();           // a failed start leaves a layer that shows nothing

  platform::AutoLock lock(m_csLayerList);
  try {
    m_LayerList.push_back(LAYER_ENTRY{nType, std::move(layer)});
  } catch (const std::bad_alloc&) {
    return -8;
  }
  if (nType == LAYER_GAME) {
    if (m_bEncoding.load()) {
      SetCurStatus(1);
      SetGameLiveStatus(1);
      ::SetLiveRecordType(m_nLiveRecordType.load());
    }
    GLOBALSETTING gs{};
    GetGlobalSetting(&gs);
    source->SetKeepRatio(gs.SaveSetting.GameFullFill == 0 ? 1 : 0);
  }
  ORV_LOG(LOG_TRACE, nType == LAYER_CAMERA ? "%s. success" : "%s success.", pszName);
  return 0;
}

int CSourceManager::AddGameSource(const GAMESOURCEINFO* pInfo) {
  return AddSource<LAYER_GAME>(pInfo, "CSourceControlManager::AddGameSource");
}
int CSourceManager::AddRegionSource(const REGIONSOURCEINFO* pInfo) {
  return AddSource<LAYER_REGION>(pInfo, "CSourceControlManager::AddRegionSource");
}
int CSourceManager::AddVideoSource(const VIDEOSOURCEINFO* pInfo) {
  return AddSource<LAYER_VIDEO>(pInfo, "CSourceControlManager::AddVideoSource");
}
int CSourceManager::AddTextSource(const TEXTSOURCEINFO* pInfo) {
  return AddSource<LAYER_TEXT>(pInfo, "CSourceControlManager::AddTextSource");
}
int CSourceManager::AddPicSource(const PICTURESOURCEINFO* pInfo) {
  return AddSource<LAYER_PICTURE>(pInfo, "CSourceControlManager::AddPicSource");
}
int CSourceManager::AddCameraSource(const CAMERASOURCEINFO* pInfo) {
  return AddSource<LAYER_CAMERA>(pInfo, "CSourceControlManager::AddCameraSource");
}

std::vector<LAYER_ENTRY>::iterator CSourceManager::FindByWnd(HWND hLayerWnd, int nType) {
  return std::find_if(m_LayerList.begin(), m_LayerList.end(), [&](const LAYER_ENTRY& e) {
    return e.pManager && (nType == 0 || e.nType == nType) && e.pManager->GetLayerWnd() == hLayerWnd;
  });
}

int CSourceManager::DelSource(HWND hLayerWnd) {
  LAYER_ENTRY removed;
  {
    platform::AutoLock lock(m_csLayerList);
    auto it = FindByWnd(hLayerWnd);
    if (it == m_LayerList.end()) return -1;
    removed = std::move(*it);
    m_LayerList.erase(it);
  }
  // Out of the list: the compositor no longer sees it, so its threads are stopped without
  // holding the list lock.
  removed.pManager.reset();
  ORV_LOG(LOG_TRACE, DelLine(removed.nType), "CSourceControlManager::DelSource");
  return 0;
}

template <int nType>
int CSourceManager::UpdateSource(const typename LayerRecordOf<nType>::type* pInfo) {
  using Record = typename LayerRecordOf<nType>::type;
  if (!pInfo) return -7;
  platform::AutoLock lock(m_csLayerList);
  auto it = FindByWnd(pInfo->hLayerWnd, nType);
  if (it == m_LayerList.end()) return -1;
  auto* source = dynamic_cast<CLayerSource<Record>*>(it->pManager.get());
  if (!source) return -1;
  return source->SetInfo(pInfo);  // a refused record leaves the old one in force
}

int CSourceManager::UpdateGameSource(const GAMESOURCEINFO* pInfo) { return UpdateSource<LAYER_GAME>(pInfo); }
int CSourceManager::UpdateRegionSource(const REGIONSOURCEINFO* pInfo) { return UpdateSource<LAYER_REGION>(pInfo); }
int CSourceManager::UpdateVideoSource(const VIDEOSOURCEINFO* pInfo) { return UpdateSource<LAYER_VIDEO>(pInfo); }
int CSourceManager::UpdateTextSource(const TEXTSOURCEINFO* pInfo) { return UpdateSource<LAYER_TEXT>(pInfo); }
int CSourceManager::UpdatePicSource(const PICTURESOURCEINFO* pInfo) { return UpdateSource<LAYER_PICTURE>(pInfo); }
int CSourceManager::UpdateCameraSource(const CAMERASOURCEINFO* pInfo) { return UpdateSource<LAYER_CAMERA>(pInfo); }

// ---- Keep-ratio and order ----

int CSourceManager::SetSourceKeepRatio(HWND hLayerWnd, BOOL bKeepRatio) {
  platform::AutoLock lock(m_csLayerList);
  auto it = FindByWnd(hLayerWnd);
  if (it == m_LayerList.end()) return -1;
  it->pManager->SetKeepRatio(bKeepRatio);  // the text layer has no such flag
  return 0;
}

CGameLayerBase* CSourceManager::FirstGame() {
  for (auto& e : m_LayerList)
    if (e.nType == LAYER_GAME && e.pManager) return dynamic_cast<CGameLayerBase*>(e.pManager.get());
  return nullptr;
}

int CSourceManager::SetGameKeepRatio(BOOL bKeepRatio) {
  platform::AutoLock lock(m_csLayerList);
  CGameLayerBase* game = FirstGame();
  if (!game) return -1;
  game->SetKeepRatio(bKeepRatio);
  return 0;
}

int CSourceManager::ChangeSourceOrder(HWND hLayerWnd, int nDirection) {
  platform::AutoLock lock(m_csLayerList);
  auto it = FindByWnd(hLayerWnd);
  if (it == m_LayerList.end()) return -1;
  if (nDirection == 1 && it != m_LayerList.begin()) {
    std::iter_swap(it, it - 1);  // one step down: drawn earlier
  } else if (nDirection == 0 && it + 1 != m_LayerList.end()) {
    std::iter_swap(it, it + 1);  // one step up
  }
  return 0;
}

int CSourceManager::SetSelectedLayer(HWND hLayerWnd) {
  platform::AutoLock lock(m_csPreviewImage);
  m_hSelectedLayerWnd.store(hLayerWnd);
  return 0;
}

RECT CSourceManager::SelectedRect() {
  platform::AutoLock lock(m_csSelected);
  return m_rcSelected;
}

// ---- Pause ----

int CSourceManager::PauseAllSource() {
  platform::AutoLock lock(m_csLayerList);
  for (auto& e : m_LayerList)
    if (e.pManager) e.pManager->BeginPause();
  // One deadline for all: layers without a running frame thread do not wait at all.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CLayerBase::kPauseWaitMs);
  for (auto& e : m_LayerList)
    if (e.pManager && !e.pManager->WaitPauseAck(deadline))
      ORV_LOG(LOG_ERROR, "%s %s did not acknowledge the pause.", "CSourceControlManager::PauseAllSource",
              e.pManager->ClassName().c_str());
  return 0;
}

int CSourceManager::ResumeAllSource() {
  platform::AutoLock lock(m_csLayerList);
  for (auto& e : m_LayerList)
    if (e.pManager) e.pManager->ClearPause();
  return 0;
}

// ---- Game layers ----

void CSourceManager::GiveGameLiveStatus(int nLiveRecordType) {
  SetCurStatus(1);
  SetGameLiveStatus(1);
  ::SetLiveRecordType(nLiveRecordType);
}

int CSourceManager::SetLiveStatus(int nLiveRecordType) {
  platform::AutoLock lock(m_csLayerList);
  for (auto& e : m_LayerList)
    if (e.nType == LAYER_GAME) GiveGameLiveStatus(nLiveRecordType);
  return 0;
}

int CSourceManager::ClearLiveStatus() {
  platform::AutoLock lock(m_csLayerList);
  for (auto& e : m_LayerList)
    if (e.nType == LAYER_GAME) {
      SetCurStatus(0);
      SetGameLiveStatus(0);
    }
  return 0;
}

int CSourceManager::UpdateUploadSpeed(double dKBps) {
  platform::AutoLock lock(m_csLayerList);
  if (FirstGame()) ::UpdateUploadSpeed(dKBps);
  return 0;
}

int CSourceManager::SnatGameImage() {
  platform::AutoLock lock(m_csLayerList);
  CGameLayerBase* game = FirstGame();
  if (!game) return -1;
  game->SnatGameImage();
  return 0;
}

int CSourceManager::ChangeGameStatusDisplay() {
  platform::AutoLock lock(m_csLayerList);
  if (!FirstGame()) return -1;
  platform::OutputDebugString("ChangeGameStatusDisplay.\n");
  ORV_LOG(LOG_TRACE, "%s ", "CGameManager::ChangeGameStatusDisplay");
  DisplayStatus();
  return 0;
}

int CSourceManager::UpdateGameSkin(BOOL bUse, const WCHAR* szGameShortName, int nIndex) {
  platform::AutoLock lock(m_csLayerList);
  if (CGameLayerBase* game = FirstGame()) game->UpdateGameSkin(bUse, szGameShortName, nIndex);
  return 0;
}

int CSourceManager::GetCurGameExeName(WCHAR* pszExeName, int nChars) {
  if (!pszExeName) return -7;
  if (nChars >= 1) pszExeName[0] = 0;
  platform::AutoLock lock(m_csLayerList);
  if (CGameLayerBase* game = FirstGame()) {
    const std::u16string name = game->GetGameExeName();
    if (nChars > static_cast<int>(name.size())) std::copy(name.c_str(), name.c_str() + name.size() + 1, pszExeName);
  }
  return 0;
}
