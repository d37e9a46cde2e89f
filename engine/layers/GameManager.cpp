#include "engine/layers/GameManager.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "base/clock/QPCTimer.h"
#include "base/log/AppLog.h"
#include "engine/GlobalSetting.h"
#include "engine/layers/GameRules.h"
#include "hook/Glint32.h"
#include "platform/win/debug.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "platform/window/window.h"

namespace {

const LAYER_NAMES kGameNames{"CGameManager", "Game", "%s, nSrcWidth == 0 || nSrcHeight == 0", "FrameDataThread",
                             "CGameManager::CalculateEncodePos"};

// How long a hooked game may take to describe its first frame before window capture takes over.
constexpr auto kDescriptionWait = std::chrono::seconds(5);
constexpr auto kDescriptionPoll = std::chrono::milliseconds(10);
constexpr auto kIdleSleep = std::chrono::milliseconds(30);

// A black 24-bit image (bottom-up), or null.
std::unique_ptr<CImage> BlackImage(int w, int h) {
  std::unique_ptr<CImage> image(new (std::nothrow) CImage());
  if (!image || w <= 0 || h <= 0 || !image->Create(w, h, 24)) return nullptr;
  return image;
}

void ClearImage(CImage* image) {
  if (image && !image->IsNull()) std::memset(image->GetBitmapMemory(), 0, image->GetBitmapSize());
}

}  // namespace

CGameManager::CGameManager() : CGameLayerBase(LAYER_GAME, kGameNames, true) {}

CGameManager::~CGameManager() {
  StopFrameThread();
  {
    std::lock_guard<std::mutex> lock(m_csCheckWake);
    m_bCheckStop.store(true);
  }
  m_cvCheckWake.notify_all();
  if (m_CheckThread.joinable()) m_CheckThread.join();
  {
    platform::AutoLock lock(m_csFrameCopy);
    m_pWndCapture.reset();
    m_pFrameMemory.reset();
  }
  ReleaseHook();
}

void CGameManager::ReleaseHook() {
  // Only a hook this layer installed (another layer may hold it).
  if (m_bHookOwned.exchange(false) && WH_IsHook()) WH_Uninstall();
}

int CGameManager::CheckRecord(const GAMESOURCEINFO& info) {
  if (platform::WStrLen(info.szGameName, std::size(info.szGameName)) == 0) {
    ORV_LOG(LOG_ERROR, "%s: Invalid game name.", Name("SetInfo").c_str());
    return -32;
  }
  return 0;
}

void CGameManager::OnRecordAccepted(const GAMESOURCEINFO& info) {
  int w = 0, h = 0;
  ClientSize(info.hLayerWnd, &w, &h);
  const std::string game = platform::FixedWStr(info.szGameName);
  ORV_LOG(LOG_TRACE, "%s Layer Window:0x%x, %dx%d. GameName:%s.", Name("SetInfo").c_str(), info.hLayerWnd, w, h,
          game.c_str());
}

int CGameManager::Start() {
  if (m_CheckThread.joinable() || IsFrameThreadRunning()) return 2;
  const int nCheck = CheckRecordForStart();
  if (nCheck < 0) return nCheck;
  m_bCheckStop.store(false);
  try {
    m_CheckThread = std::thread([this] { CheckGameThread(); });
  } catch (const std::system_error&) {
    return -1;
  }
  return StartFrameThread() ? 0 : -1;
}

void CGameManager::SetGameTarget(pid_t pid, const std::string& szExeName, HWND hGameWnd) {
  SetGameProcess(pid, szExeName);
  m_hGameWnd.store(hGameWnd);
}

std::u16string CGameManager::GetGameExeName() { return platform::Utf8ToUtf16(GameExeName()); }

int CGameManager::ChangeGameStatusDisplay() { return DisplayStatus(); }

void CGameManager::GetGameImageSize(int* pWidth, int* pHeight) {
  platform::AutoLock lock(m_csGame);
  *pWidth = m_pGameImage ? m_pGameImage->GetWidth() : 0;
  *pHeight = m_pGameImage ? m_pGameImage->GetHeight() : 0;
}

bool CGameManager::GetSourceSize(int* pWidth, int* pHeight) {
  GetGameImageSize(pWidth, pHeight);
  if (*pWidth > 0 && *pHeight > 0) return true;
  // No game picture yet: the layer is laid out as 16:9.
  *pWidth = 16;
  *pHeight = 9;
  return true;
}

int CGameManager::StartCapture() {
  GLOBALSETTING gs{};
  GetGlobalSetting(&gs);
  const std::string exe = GameExeName();
  bool bHook = !IsGameLauncherExe(exe);
  if (gs.VideoSetting.CaptureMode == 1 && IsWindowCaptureModeGame(exe)) bHook = false;
  if (IsAlwaysWindowCaptureGame(exe)) bHook = false;
  int nRet = bHook ? StartHookCapture() : StartWndCapture();
  // A game that cannot be hooked, or that never describes a frame, is captured from outside.
  if (bHook && nRet < 0 && !m_bCheckStop.load()) {
    const pid_t pid = GameProcessId();
    if (pid <= 0 || platform::IsProcessRunning(pid)) nRet = StartWndCapture();
  }
  m_bCaptureStarted.store(nRet >= 0 ? 1 : 0);
  return nRet;
}

int CGameManager::StartHookCapture() {
  const std::string name = Name("StartHookCapture");
  ORV_LOG(LOG_TRACE, "%s Enter.", name.c_str());
  const HWND hwnd = m_hGameWnd.load();
  if (!hwnd) {
    ORV_LOG(LOG_ERROR, "%s: m_hGameWnd is NULL.", name.c_str());
    return -1;
  }
  GLOBALSETTING gs{};
  GetGlobalSetting(&gs);
  // The game that needs window capture on old systems never meets one here.
  const int nMode = gs.VideoSetting.CaptureMode;
  SetGameCaptureMode(nMode);
  ORV_LOG(LOG_TRACE, "%s GameCaptureMode: %d.", name.c_str(), nMode);

  // An install is refused for a window without our message queue, and while another
  // capture holds the hook.
  if (!m_bKeepHook.load()) {
    if (!WH_Install(hwnd)) {
      ORV_LOG(LOG_ERROR, "%s WH_Install fail. m_hGameWnd = 0x%x.", name.c_str(), hwnd);
      return -1;
    }
    m_bHookOwned.store(true);
  }

  GAME_BACKBUF_INFO d{};
  const pid_t pid = GameProcessId();
  const auto deadline = std::chrono::steady_clock::now() + kDescriptionWait;
  for (;;) {
    if (m_bCheckStop.load() || (pid > 0 && !platform::IsProcessRunning(pid))) {
      ReleaseHook();
      ORV_LOG(LOG_TRACE, "%s, CheckGameExit.", name.c_str());
      return -1;
    }
    // The game's device set-up describes the back buffer before its first frame gives the
    // source size: a description without one is not ready yet.
    if (GetGameBackBufInfo(&d.nBackBufWidth, &d.nBackBufHeight, &d.nSrcWidth, &d.nSrcHeight, &d.nBpp, &d.dwFormat) &&
        d.nSrcWidth > 0 && d.nSrcHeight > 0) {
      ORV_LOG(LOG_TRACE,
              "%s GetGameBackBufInfo m_nSrcWidth = %d, m_nSrcHeight = %d, m_nBackBufWidth = %d, m_nBackBufHeight = "
              "%d, m_nBpp = %d, m_dwFormat = %d!",
              name.c_str(), d.nSrcWidth, d.nSrcHeight, d.nBackBufWidth, d.nBackBufHeight, d.nBpp, d.dwFormat);
      m_nHookType.store(GetGameHookType());
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ReleaseHook();
      ORV_LOG(LOG_ERROR, "%s, no game backbuffer information within %lld ms.", name.c_str(),
              static_cast<long long>(std::chrono::milliseconds(kDescriptionWait).count()));
      return -1;
    }
    ORV_LOG(LOG_DETAIL, "%s, wait for getting the correct game backbuffer information.", name.c_str());
    std::this_thread::sleep_for(kDescriptionPoll);
  }
  m_nSrcWidth.store(d.nSrcWidth);
  m_nSrcHeight.store(d.nSrcHeight);

  // The reader checks the description against the block before anything is mapped or read.
  std::unique_ptr<glint::CGameFrameSource> source(new (std::nothrow) glint::CGameFrameSource());
  std::unique_ptr<CImage> image = BlackImage(d.nSrcWidth & ~3, d.nSrcHeight & ~1);
  if (!source || !image || source->Open(GetShareMemoryUse(), d) != 0) {
    ORV_LOG(LOG_ERROR, "%s The frame memory of %dx%d, %d bits could not be opened.", name.c_str(), d.nSrcWidth,
            d.nSrcHeight, d.nBpp);
    ReleaseHook();
    return -1;
  }
  {
    platform::AutoLock lock(m_csFrameCopy);
    m_pFrameMemory = std::move(source);
  }
  UseGameImage(std::move(image), 1);
  return 0;
}

int CGameManager::StartWndCapture() {
  const std::string name = Name("StartWndCapture");
  ORV_LOG(LOG_TRACE, "%s Enter.", name.c_str());
  const HWND hwnd = m_hGameWnd.load();
  if (!hwnd) {
    ORV_LOG(LOG_ERROR, "%s: m_hGameWnd is NULL.", name.c_str());
    return -1;
  }
  SetGameHookType(-1);
  m_nHookType.store(-1);
  {
    platform::AutoLock lock(m_csFrameCopy);
    m_pWndCapture.reset();
  }
  GLOBALSETTING gs{};
  GetGlobalSetting(&gs);
  std::unique_ptr<CGDIWndCapture> capture(new (std::nothrow) CGDIWndCapture());
  if (!capture) return -1;
  if (capture->Init(hwnd, FrameRateOfIndex(gs.VideoSetting.FrameRate), TRUE, nullptr) != 0) {
    ORV_LOG(LOG_ERROR, "%s The capture of window 0x%x could not be set up.", name.c_str(), hwnd);
    return -1;
  }
  if (IsCursorOffsetGame(GameExeName())) capture->m_ptCursorOffset = POINT{-16, -16};
  int w = 0, h = 0, bpp = 0;
  capture->GetFrameInfo(&w, &h, &bpp);
  std::unique_ptr<CImage> image = BlackImage(w, h);
  if (!image) {
    ORV_LOG(LOG_ERROR, "%s The window 0x%x has no picture (%dx%d).", name.c_str(), hwnd, w, h);
    return -1;
  }
  m_nSrcWidth.store(w);
  m_nSrcHeight.store(h);
  if (capture->Start() < 0) return -1;
  {
    platform::AutoLock lock(m_csFrameCopy);
    m_pWndCapture = std::move(capture);
  }
  ORV_LOG(LOG_TRACE, "%s m_nSrcWidth = %d, m_nSrcHeight = %d.", name.c_str(), w, h);
  UseGameImage(std::move(image), 0);
  return 0;
}

void CGameManager::UseGameImage(std::unique_ptr<CImage> image, int bHookMode) {
  platform::AutoLock lock(m_csGame);
  m_pGameImage = std::move(image);
  m_bNewestInLayer = false;
  // The skin of the new size.
  if (m_bUseSkin.load()) {
    platform::AutoLock skin(m_csSkin);
    if (m_szSkinShortName[0] && m_nSkinIndex != -1) LoadSkinLocked();
  }
  m_bHookMode.store(bHookMode);
  m_bFrameReady.store(1);
}

int CGameManager::StopCaptureGame() {
  ORV_LOG(LOG_TRACE, "%s Enter", Name("StopCaptureGame").c_str());
  m_bFrameReady.store(0);
  // A restart keeps the hook; whatever capture follows, the hook goes with the next stop.
  if (!m_bKeepHook.load()) ReleaseHook();
  if (m_bHookMode.load()) {
    platform::AutoLock lock(m_csFrameCopy);
    m_pFrameMemory.reset();
  } else {
    platform::AutoLock lock(m_csFrameCopy);
    m_pWndCapture.reset();  // stops its thread
  }
  {
    platform::AutoLock lock(m_csGame);
    ClearImage(m_pGameImage.get());
    m_bNewestInLayer = false;
  }
  {
    platform::AutoLock lock(ImageLock());
    ClearImage(m_pLayerImage.get());
  }
  m_bCaptureStarted.store(0);
  return 0;
}

bool CGameManager::CapturedDescriptionDiffers(const GAME_BACKBUF_INFO& d) {
  platform::AutoLock lock(m_csFrameCopy);
  if (!m_pFrameMemory) return false;
  const GAME_BACKBUF_INFO& was = m_pFrameMemory->Description();
  return d.dwFormat != was.dwFormat || d.nBackBufWidth != was.nBackBufWidth || d.nBackBufHeight != was.nBackBufHeight ||
         d.nSrcWidth != was.nSrcWidth || d.nSrcHeight != was.nSrcHeight;
}

bool CGameManager::CopyData(CImage* pTarget) {
  if (!pTarget || pTarget->IsNull()) return false;
  if (!m_bHookMode.load()) return m_pWndCapture && m_pWndCapture->GetFrame(pTarget) == 0;
  if (!m_pFrameMemory) return false;
  glint::Image24 dst{pTarget->GetBitmapMemory(), pTarget->GetWidth(), pTarget->GetHeight(), pTarget->GetStride()};
  return m_pFrameMemory->CopyData(dst) == glint::FRAME_COPY_OK;
}

void CGameManager::ProduceFrame() {
  CaptureGameFrame(1);
  platform::AutoLock game(m_csGame);
  // A capture stopped meanwhile leaves its black picture alone.
  if (!m_pGameImage || !m_bFrameReady.load()) return;
  bool fresh;
  {
    platform::AutoLock copy(m_csFrameCopy);
    fresh = CopyData(m_pGameImage.get());
  }
  if (fresh) {
    // Once per new picture: a skin with soft edges would darken with every blend.
    platform::AutoLock skin(m_csSkin);
    BlendSkinLocked();
  }
  platform::AutoLock image(ImageLock());
  CImage* layer = CreateResizeImageWithCurLayerInfo();
  if (!layer) return;
  const CImage& src = *m_pGameImage;
  if (src.GetWidth() == layer->GetWidth() && src.GetHeight() == layer->GetHeight() && src.GetBPP() == layer->GetBPP() &&
      src.IsTopDown() == layer->IsTopDown()) {
    // A layer of the game's size takes the new picture as it is; the next copy writes the
    // other image whole. Without a new picture the layer already shows the last one.
    if (fresh) {
      std::swap(m_pGameImage, m_pLayerImage);
      m_bNewestInLayer = true;
    }
    return;
  }
  ResizeImage(src, *layer);
  m_bNewestInLayer = false;
}

void CGameManager::FrameDataThread() {
  const std::string name = Name("FrameDataThread");
  platform::OutputDebugString((name + " Start.\n").c_str());
  ORV_LOG(LOG_TRACE, "%s Start.", name.c_str());
  std::unique_ptr<CFramePacer> pacer;
  int nRate = kFallbackFrameRate;
  bool bBegun = false;
  while (!StopRequested()) {
    if (!m_bFrameReady.load()) {
      // Not capturing: geometry only; the schedule starts again with the next capture.
      UpdateRenderEncodePosSize();
      pacer.reset();
      std::this_thread::sleep_for(kIdleSleep);
      continue;
    }
    GLOBALSETTING gs{};
    // An index outside the table keeps the previous rate.
    if (GetGlobalSetting(&gs) == 0 && IsFrameRateIndex(gs.VideoSetting.FrameRate))
      nRate = FrameRateOfIndex(gs.VideoSetting.FrameRate);
    if (!pacer) {
      pacer.reset(new (std::nothrow) CFramePacer(name.c_str()));
      if (!pacer) break;
      if (bBegun) pacer->SkipBeginLine(nRate);
    }
    bBegun = true;
    {
      platform::AutoLock lock(m_csFrameCopy);
      if (m_pWndCapture && m_pWndCapture->m_nFps.load() != nRate) m_pWndCapture->m_nFps.store(nRate);
    }
    if (!pacer->Pass(nRate, [this] {
          ProduceFrame();
          CountFrame();
        }))
      break;
  }
  platform::OutputDebugString((name + " Exit.\n").c_str());
  ORV_LOG(LOG_TRACE, "%s Exit.", name.c_str());
}
