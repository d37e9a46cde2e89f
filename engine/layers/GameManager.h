// The game layer (type 1): the picture of the game the user chose. Two threads of its own: the
// check thread finds the game's process and main window, starts and restarts the capture and
// reports whether the game runs (GameCheck.cpp); the frame thread requests a frame per tick,
// copies it into the game image, blends the skin and scales it into the layer image
// (GameManager.cpp). Frames come from the hook library's frame blocks, or from a window capture
// for the games that need one and as the second choice.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/GDIWndCapture.h"
#include "engine/layers/GameRules.h"
#include "engine/layers/LayerBase.h"
#include "hook/handover/FrameHandover.h"

class CGameManager : public CGameLayerBase {
 public:
  CGameManager();
  // Stops both threads, then the capture.
  ~CGameManager() override;

  // 2 when either thread exists; -34 without an accepted record; else both threads start, 0.
  int Start() override;

  // Game screenshot and game skin (GameShot.cpp).
  int SnatGameImage() override;
  int UpdateGameSkin(BOOL bUse, const WCHAR* szGameShortName, int nIndex) override;
  // The game's executable file name, empty while no game process is known.
  std::u16string GetGameExeName() override;
  // Shows or hides the in-game status display (hook library).
  int ChangeGameStatusDisplay();

  // Capture, run by the check thread (GameManager.cpp).
  // Chooses hook or window capture for the current executable and starts it; the
  // capture-started flag becomes (result >= 0).
  int StartCapture();
  int StartHookCapture();  // 0 or -1
  int StartWndCapture();   // 0 or -1
  int StopCaptureGame();   // always 0

  // Detection, the check thread's work (GameCheck.cpp).
  // 1 when a ready game process was found (*pbReady 1); *pbFound 1 when any process of the game
  // exists. Stores the matching process id and, with it, the ready process's executable name.
  int CheckGameRunningAndShowWindow(int* pbReady, int* pbFound);
  // Finds m_hGameWnd for the stored process; 0 (also when the stop flag ends the search).
  int LanuchGame();
  // Readiness tests on the process's windows.
  BOOL CheckGameMainWindow(DWORD dwProcessId, int nMinWidth, int nMinHeight);
  BOOL CheckWindowByClassName(DWORD dwProcessId, const char* szClassName, int nMinWidth, int nMinHeight);
  // Whether the process's window is ready by the rule.
  BOOL CheckGameReadyRule(DWORD dwProcessId, const GAME_READY_RULE& rule);
  // TRUE when no process with that id exists any more (FALSE when it cannot be told).
  BOOL IsProcessExited(DWORD dwProcessId);
  // TRUE when a process with that executable name exists; it becomes the layer's process.
  BOOL FindProcessByName(const std::string& szExeName);

  // What the threads share, for the scene and the tests.
  HWND GameWindow() const { return m_hGameWnd.load(); }
  BOOL IsHookMode() const { return m_bHookMode.load(); }
  BOOL IsCaptureStarted() const { return m_bCaptureStarted.load(); }
  // The game image's size (0 x 0 without one).
  void GetGameImageSize(int* pWidth, int* pHeight);

  // The process and main window to capture, as the search finds them (also for driving the
  // capture without the check thread).
  void SetGameTarget(pid_t pid, const std::string& szExeName, HWND hGameWnd);
  // 1: the next stop keeps the hook and the next start does not install it (a restart).
  void SetKeepHook(BOOL bKeep) { m_bKeepHook.store(bKeep ? 1 : 0); }
  // The folder that holds "GameSkin/" (the program folder unless set).
  void SetSkinFolder(const std::string& szFolder);
  // The local time of screenshot names (the system's unless set).
  void SetLocalTimeSource(std::function<void(SYSTEMTIME*)> fn);

 protected:
  int CheckRecord(const GAMESOURCEINFO& info) override;
  void OnRecordAccepted(const GAMESOURCEINFO& info) override;
  bool GetSourceSize(int* pWidth, int* pHeight) override;
  void ProduceFrame() override;
  // The game layer's own frame loop (frame-ready flag, frame request, copy, skin, scaling).
  void FrameDataThread() override;

 private:
  // The check thread's procedure (GameCheck.cpp).
  void CheckGameThread();
  // Sleeps up to `total` unless the check thread is stopped (then at once); false when stopped.
  bool SleepUnlessStopped(std::chrono::milliseconds total);
  // Makes image the game image of the capture just started (black), reloads a skin in use for
  // its size, sets the hook-mode flag and the frame-ready flag.
  void UseGameImage(std::unique_ptr<CImage> image, int bHookMode);
  // Removes the hook when this layer installed it.
  void ReleaseHook();
  // The hook's description d differs from the one the running hook capture opened.
  bool CapturedDescriptionDiffers(const GAME_BACKBUF_INFO& d);
  // Copies the newest frame of the running capture into pTarget (under the frame-copy lock);
  // true when a new picture was written.
  bool CopyData(CImage* pTarget);
  // Reloads the skin of the chosen short name and index for the current game image size
  // (call under the skin lock). 0, -1 when it cannot be loaded or is not 32-bit.
  int LoadSkinLocked();
  // Blends the loaded skin over the lower-left corner of the game image (under both locks).
  void BlendSkinLocked();
  // The process the layer follows: its id and executable name, always set together.
  void SetGameProcess(pid_t pid, const std::string& szExeName);
  pid_t GameProcessId();
  std::string GameExeName();
  void CallStatusCallback(int nRunning);

  // Game image (24-bit), its lock, and what describes it.
  platform::CriticalSection m_csGame;
  std::unique_ptr<CImage> m_pGameImage;
  // The newest picture is in the layer image (taken over whole), the game image holds the one
  // before it. [m_csGame]
  bool m_bNewestInLayer = false;
  // The current hook frame block, or the window capture; both under the frame-copy lock.
  platform::CriticalSection m_csFrameCopy;
  std::unique_ptr<glint::CGameFrameSource> m_pFrameMemory;
  std::unique_ptr<CGDIWndCapture> m_pWndCapture;

  // The source size of the running capture (the hook's frame description is kept by
  // m_pFrameMemory).
  std::atomic<int> m_nSrcWidth{0};
  std::atomic<int> m_nSrcHeight{0};

  std::atomic<HWND> m_hGameWnd{0};
  platform::CriticalSection m_csProcess;  // the process id and name below
  pid_t m_dwGameProcessId = 0;
  std::string m_szGameExeName;

  std::atomic<int> m_bHookMode{1};
  std::atomic<int> m_bFrameReady{0};
  std::atomic<int> m_bCaptureStarted{0};
  std::atomic<int> m_nHookType{-1};
  std::atomic<int> m_bKeepHook{0};
  // The hook was installed by this layer and not yet removed.
  std::atomic<bool> m_bHookOwned{false};

  // Game skin.
  platform::CriticalSection m_csSkin;
  std::unique_ptr<CImage> m_pSkinImage;
  std::atomic<int> m_bUseSkin{0};
  int m_nSkinIndex = -1;
  WCHAR m_szSkinShortName[30]{};

  std::string m_szSkinFolder;
  std::function<void(SYSTEMTIME*)> m_fnLocalTime;

  std::thread m_CheckThread;
  std::atomic<bool> m_bCheckStop{false};
  std::mutex m_csCheckWake;  // with m_cvCheckWake: the stop wakes the check thread
  std::condition_variable m_cvCheckWake;
};
