// Minimal capture side of the game layer so that the check thread can run: a capture start only
// records the game window's size.
#include "engine/layers/GameManager.h"

#include "platform/win/text.h"
#include "platform/window/window.h"

namespace {
const LAYER_NAMES kGameNames{"CGameManager", "Game", "%s, nSrcWidth == 0 || nSrcHeight == 0", "FrameDataThread",
                             "CGameManager::CalculateEncodePos"};
}  // namespace

CGameManager::CGameManager() : CGameLayerBase(LAYER_GAME, kGameNames, true) {}

CGameManager::~CGameManager() {
  m_bCheckStop = true;
  if (m_CheckThread.joinable()) m_CheckThread.join();
  StopFrameThread();
}

int CGameManager::Start() {
  if (m_CheckThread.joinable() || IsFrameThreadRunning()) return 2;
  if (int nRet = CheckRecordForStart(); nRet < 0) return nRet;
  m_bCheckStop = false;
  m_CheckThread = std::thread(&CGameManager::CheckGameThread, this);
  StartFrameThread();
  return 0;
}

int CGameManager::SnatGameImage() { return -1; }
int CGameManager::UpdateGameSkin(BOOL, const WCHAR*, int) { return -1; }
std::u16string CGameManager::GetGameExeName() { return platform::Utf8ToUtf16(GameExeName()); }

int CGameManager::StartCapture() {
  RECT rc{};
  const HWND hwnd = m_hGameWnd;
  const bool ok = hwnd && platform::GetClientRect(hwnd, &rc);
  m_nSrcWidth = (rc.right - rc.left) & ~3;
  m_nSrcHeight = (rc.bottom - rc.top) & ~1;
  m_bHookMode = 0;
  m_bFrameReady = ok ? 1 : 0;
  m_bCaptureStarted = ok ? 1 : 0;
  return ok ? 0 : -1;
}

int CGameManager::StopCaptureGame() {
  m_bFrameReady = 0;
  m_bCaptureStarted = 0;
  return 0;
}

void CGameManager::GetGameImageSize(int* pWidth, int* pHeight) {
  *pWidth = 0;
  *pHeight = 0;
}

int CGameManager::CheckRecord(const GAMESOURCEINFO&) { return 0; }
void CGameManager::OnRecordAccepted(const GAMESOURCEINFO&) {}
bool CGameManager::GetSourceSize(int*, int*) { return false; }
void CGameManager::ProduceFrame() {}
void CGameManager::FrameDataThread() { CLayerBase::FrameDataThread(); }
