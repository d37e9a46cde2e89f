// The windows the main window opens, behind one seam: the program makes the real classes
// (CMainWndDialogs), logic tests pass a recording fake. UI thread only.
#pragma once
#include <memory>
#include <string>

#include "app/core/LoginApp.h"
#include "app/core/TipsQuery.h"
#include "outside/brisk/KrString.h"
#include "outside/yx/yx.h"

class IMainWndHost;

// Results of the modal windows that have no result of their own.
enum : int { MAINWND_DLG_CANCELLED = 0 };

// What the live settings dialog ended with.
struct LIVE_CONFIG_RESULT {
  int nResult = 0;  // 1 confirmed
  int nLiveType = 0;  // 1 normal broadcast, 0 test broadcast
  int nGameId = -1;   // the platform's game id
  CKrStringW strTitle;
};

// A tip window of the main window (the network tip, a guide tip). A tip the user closed for
// good answers FALSE to IsOpen and ignores Show.
class IMainWndTip {
 public:
  virtual ~IMainWndTip() = default;
  virtual void Show(BOOL bShow) = 0;
  virtual BOOL IsShown() = 0;
  virtual BOOL IsOpen() = 0;
  // Places itself next to its anchor again (the main window moved).
  virtual void Reposition() = 0;
  // The tip's window (0 once it is gone).
  virtual HWND Handle() = 0;
};

// A volume popup with its open/close driver; the driver owns timer 101 or 102.
class IVolumePopup {
 public:
  virtual ~IVolumePopup() = default;
  // The anchor's click: report, show, the 100-ms watch.
  virtual void Open() = 0;
  // The watch's tick and the anchor's mouse-leave: hides and saves both volumes when the
  // mouse is outside the popup and its button.
  virtual void OnMouseLeave() = 0;
  virtual BOOL IsShown() = 0;
};

// The desktop chat window of the room.
class IRoomChatWnd {
 public:
  virtual ~IRoomChatWnd() = default;
  virtual void ToggleLock() = 0;
};

enum class InsertKind { Text, Picture, Video, Camera };
enum class GuideTipKind { Wnd, Record, Live };

class IMainWndDialogs {
 public:
  virtual ~IMainWndDialogs() = default;

  // The first-run guide from its first page (CTabGuideWnd), modal.
  virtual void RunUserGuide() = 0;
  // The login controller's dialogs (CLoginView); never null.
  virtual ILoginView* LoginView() = 0;
  // The settings dialog (CMainConfigDlg), modal; its result.
  virtual int RunMainConfig() = 0;
  // The add-game dialog (CAddGameDlg), modal; its result.
  virtual int RunAddGame() = 0;
  // The desktop region picker (CDeskPictureShotWnd), modal; its result.
  virtual int RunDeskPictureShot() = 0;
  // An insert dialog opened without a modal loop with its left edge at x, its bottom above y
  // (screen device pixels); it records itself as the host's open insert dialog. FALSE when it
  // could not be built.
  virtual BOOL OpenInsertDlg(InsertKind kind, int x, int y) = 0;
  // The microphone (bMicrophone) or background-volume popup over its anchor, created hidden;
  // null when it cannot be built.
  virtual std::unique_ptr<IVolumePopup> CreateVolumePopup(BOOL bMicrophone, IYxButton* pAnchor) = 0;
  // The network tip over the `network` button, created hidden (CNetworkTipsWnd).
  virtual std::unique_ptr<IMainWndTip> CreateNetworkTip() = 0;
  // A guide tip, created, placed and shown (CWndTipsGuideWnd, CRecordTipsGuideWnd, CLiveTipsGuideWnd).
  virtual std::unique_ptr<IMainWndTip> ShowGuideTip(GuideTipKind kind) = 0;
  // The scene's skin button was clicked: the skin picker (CSkinSelectDlg) modal over the main
  // window, unless another dialog is open there.
  virtual void RunSkinSelect() = 0;
  // What shows the run's tip (CTipsWnd); never null.
  virtual ITipsPresenter* TipsPresenter() = 0;
  // The live settings dialog (CLiveConfigWnd) in its start (0) or title (1) form, modal.
  virtual void RunLiveConfig(int nMode, LIVE_CONFIG_RESULT* pOut) = 0;
  // A new desktop chat window of the room (CChatWnd), created; null when it cannot be built.
  virtual std::unique_ptr<IRoomChatWnd> CreateChatWnd(const std::u16string& roomId) = 0;
  // The about dialog (CAboutDlg), modal.
  virtual void RunAbout() = 0;
};

// The real windows over the host (the main window).
std::unique_ptr<IMainWndDialogs> CreateMainWndDialogs(IMainWndHost& host);
