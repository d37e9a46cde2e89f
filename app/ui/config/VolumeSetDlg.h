// The two volume popups of the main window (microphone, background sound): a vertical slider
// with mute and full-volume buttons above their anchor button, changing the volume at once in
// the settings' VOLUME record and in the engine. CVolumePopupDriver opens and closes one from
// its anchor button: click → report, show, 100-ms watch; outside both → hide and save.
#pragma once
#include <functional>

#include "app/ui/common/JexYxSliderBar.h"
#include "outside/brisk/KrTimer.h"
#include "outside/yx/listener.h"
#include "outside/yx/yx.h"

class IMainWndHost;

class CVolumePopupBase : public CYxEventListenerHelper<CVolumePopupBase> {
 public:
  CVolumePopupBase(const CVolumePopupBase&) = delete;
  CVolumePopupBase& operator=(const CVolumePopupBase&) = delete;
  virtual ~CVolumePopupBase();

  // Builds the popup hidden under the main framework window; FALSE when it cannot be built.
  BOOL Create();
  // The main window's button above which the popup opens.
  void SetAnchor(IYxButton* anchor) { m_pAnchor = anchor; }
  IYxButton* GetAnchor() const { return m_pAnchor.Get(); }
  // 1: placed centred above the anchor, slider refreshed, shown without activation; 0: hidden.
  void Show(BOOL bShow);
  // 1 when the cursor is inside the popup or the anchor.
  BOOL IsMouseOver();
  BOOL IsShown();
  IYxWin* GetWnd() const { return m_pWnd.Get(); }
  CJexYxSliderBar* Slider() const { return m_slider.Slider(); }

  // Slider position of a volume: trunc(float(v) * 100) clamped to 0..100.
  static LONG PositionOfVolume(double v);

 protected:
  struct Names {
    const WCHAR* layoutId;
    const WCHAR* muteButton;
    const WCHAR* maxButton;
    const WCHAR* assertSource;
  };
  CVolumePopupBase(IMainWndHost* host, const Names& names);
  virtual double& VolumeField() = 0;
  virtual int ApplyToEngine(float volume) = 0;
  IMainWndHost* m_pHost;

 private:
  void OnMute(IYxElement*, YxEventArgs&);
  void OnFull(IYxElement*, YxEventArgs&);
  void OnSliderMoved(IYxElement*, YxEventArgs&);
  void SetVolume(float volume);
  void RefreshSlider();

  Names m_names;
  ComPtr<IYxWin> m_pWnd;
  HWND m_hWnd = 0;
  ComPtr<IYxButton> m_pAnchor;
  ComPtr<IYxButton> m_pMute;
  ComPtr<IYxButton> m_pMax;
  ComPtr<IYxFrame> m_pSliderHost;
  CSliderBarClient m_slider;
};

class CMicrophoneSetDlg : public CVolumePopupBase {
 public:
  explicit CMicrophoneSetDlg(IMainWndHost* host);

 protected:
  double& VolumeField() override;
  int ApplyToEngine(float volume) override;
};

class CVolumeSetDlg : public CVolumePopupBase {
 public:
  explicit CVolumeSetDlg(IMainWndHost* host);

 protected:
  double& VolumeField() override;
  int ApplyToEngine(float volume) override;
};

// The main window's side of one popup: binds the anchor's click (report, show, timer) and its
// mouse-leave event; every tick and the leave close the popup when the mouse is outside both,
// save both volumes and stop the timer.
class CVolumePopupDriver : public CYxEventListenerHelper<CVolumePopupDriver> {
 public:
  // timerId 101 (microphone, report 407) or 102 (background, report 406).
  CVolumePopupDriver(IMainWndHost* host, CVolumePopupBase* popup, UINT timerId, int reportCode);
  ~CVolumePopupDriver();
  // Binds the anchor button (also given to the popup).
  void Bind(IYxButton* anchor);
  // The anchor's click.
  void Open();
  // The timer tick and the anchor's mouse-leave.
  void OnMouseLeave();
  bool TimerArmed() const;

 private:
  void OnAnchorClick(IYxElement*, YxEventArgs&);
  void OnAnchorLeave(IYxElement*, YxEventArgs&);

  IMainWndHost* m_pHost;
  CVolumePopupBase* m_pPopup;
  UINT m_nTimerId;
  int m_nReportCode;
  ComPtr<IKrTimerCallback> m_pSink;
};
