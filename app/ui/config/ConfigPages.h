// The pages of the settings dialog: basic and custom video, saving, hotkeys and devices, and
// the two preview windows the engine paints (camera preview, game-skin preview). Each page is a
// frame built inside the dialog's page frame; LoadParameter fills it from the main window's
// current values, SetCurrentParameter writes it back when the dialog's ok is pressed.
#pragma once
#include <string>

#include "app/core/AppSettings.h"
#include "app/ui/MainWndHost.h"
#include "outside/yx/listener.h"
#include "outside/yx/yx.h"

class CMainConfigDlg;

// The forum page `path` on the deployment's forum host.
std::u16string ForumPageUrl(const char* path);

// Groups of check boxes of which one stands for a value: the value is the first one checked.
namespace ConfigBoxes {
template <size_t N>
int FirstChecked(const ComPtr<IYxCheckBox> (&boxes)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (boxes[i] && boxes[i]->GetCheck()) return static_cast<int>(i);
  return -1;
}
template <size_t N>
void CheckOnly(const ComPtr<IYxCheckBox> (&boxes)[N], int index) {
  for (size_t i = 0; i < N; ++i)
    if (boxes[i]) boxes[i]->SetCheck(static_cast<int>(i) == index);
}
}  // namespace ConfigBoxes

class CVideoBaseConfigFrame : public CYxEventListenerHelper<CVideoBaseConfigFrame> {
 public:
  void SetOwner(CMainConfigDlg* pOwner) { m_pOwner = pOwner; }
  void SetDlgWnd(HWND hWnd) { m_hDlgWnd = hWnd; }
  BOOL Create(IYxFrame* pParent, const CAppSettings& settings);
  void ShowWindow(BOOL bShow);
  void LoadParameter(int nDefnType);
  // VideoCfgType 1 and DefnType from the first checked of sd, hd, shd (none: unchanged).
  void SetCurrentParameter(CAppSettings& opts);

 private:
  void OnCustomCfg(IYxElement*, YxEventArgs&);

  CMainConfigDlg* m_pOwner = nullptr;
  HWND m_hDlgWnd = 0;
  ComPtr<IYxFrame> m_pFrame;
  ComPtr<IYxButton> m_pBaseCfg, m_pCustomCfg;
  ComPtr<IYxCheckBox> m_pBox[3];  // sd, hd, shd
};

class CVideoCustomConfigFrame : public CYxEventListenerHelper<CVideoCustomConfigFrame> {
 public:
  void SetOwner(CMainConfigDlg* pOwner) { m_pOwner = pOwner; }
  void SetDlgWnd(HWND hWnd) { m_hDlgWnd = hWnd; }
  BOOL Create(IYxFrame* pParent, IMainWndHost* pHost);
  void ShowWindow(BOOL bShow);
  void LoadParameter(const GLOBALSETTING& setting);
  // Each field from the first checked box in table order; a field without one keeps its value.
  void SetCurrentParameter(VIDEOSETTINGINFO& info);
  BOOL CaptureModeChanged() const { return m_bCaptureModeChanged; }
  void ClearCaptureModeChanged() { m_bCaptureModeChanged = FALSE; }

 private:
  void OnBaseCfg(IYxElement*, YxEventArgs&);
  void OnModeGroup(IYxElement*, YxEventArgs&);
  void OnModeInfo(IYxElement*, YxEventArgs&);
  void OnCustomCfgInfo(IYxElement*, YxEventArgs&);
  void OnAVSyncHelp(IYxElement*, YxEventArgs&);

  CMainConfigDlg* m_pOwner = nullptr;
  IMainWndHost* m_pHost = nullptr;
  HWND m_hDlgWnd = 0;
  ComPtr<IYxFrame> m_pFrame;
  ComPtr<IYxButton> m_pBaseCfg, m_pCustomCfg;
  ComPtr<IYxCheckBox> m_pFps[5], m_pDefn[6], m_pQuality[3], m_pMode[2];
  BOOL m_bCaptureModeChanged = FALSE;
};

class CSaveConfigFrame : public CYxEventListenerHelper<CSaveConfigFrame> {
 public:
  // The longest folder a settings field holds (its 512 units with the terminator).
  static constexpr size_t kMaxFolderUnits = 511;

  void SetDlgWnd(HWND hWnd, IYxWin* pDlg) {
    m_hDlgWnd = hWnd;
    m_pDlg = pDlg;
  }
  BOOL Create(IYxFrame* pParent, const CAppSettings& settings);
  void ShowWindow(BOOL bShow);
  void LoadParameter(const GLOBALSETTING& setting, const CAppSettings& opts);
  void SetCurrentParameter(GLOBALSETTING& setting, CAppSettings& opts);
  // A folder picked in the folder dialog as the edit box shows it ('/' at its end); empty when
  // it is refused (longer than a settings field holds).
  static std::u16string FolderText(const std::u16string& picked);

 private:
  void OnVideoBrowse(IYxElement*, YxEventArgs&);
  void OnPictureBrowse(IYxElement*, YxEventArgs&);
  void OnEffectInfo(IYxElement*, YxEventArgs&);
  void Browse(IYxEdit* pEdit);

  HWND m_hDlgWnd = 0;
  IYxWin* m_pDlg = nullptr;
  ComPtr<IYxFrame> m_pFrame;
  ComPtr<IYxButton> m_pVideoBrowse, m_pPictureBrowse, m_pEffectInfo;
  ComPtr<IYxEdit> m_pVideoPath, m_pPicturePath;
  ComPtr<IYxCheckBox> m_pAero, m_pGameFillAll, m_pVideoFormat[2], m_pImageFormat[3], m_pBitrate[3];
};

class CHotKeyConfigFrame : public CYxEventListenerHelper<CHotKeyConfigFrame> {
 public:
  ~CHotKeyConfigFrame();
  BOOL Create(IYxFrame* pParent, IMainWndHost* pHost, IYxWin* pDlg);
  void Show(BOOL bShow);
  // Switches the host's hotkeys back on; the page is gone for the dialog from then on.
  void Destroy();
  // 0, after the conflict prompt, when both boxes hold the same non-zero value; else 1.
  BOOL CheckHotKeyConflict();
  void SetCurrentParameter(GLOBALSETTING& setting, CAppSettings& opts);
  // Value of a box: virtual-key code low, modifiers high.
  static int ValueOf(IYxHotKey* pBox);

 private:
  void OnStartChanged(IYxElement*, YxEventArgs&);
  void OnStatusChanged(IYxElement*, YxEventArgs&);
  void OnKeyChanged(IYxHotKey* pChanged, int nSaved);
  void ShowConflict();
  static void Put(IYxHotKey* pBox, int nValue);

  IMainWndHost* m_pHost = nullptr;
  IYxWin* m_pDlg = nullptr;
  bool m_bCreated = false;
  ComPtr<IYxFrame> m_pFrame;
  ComPtr<IYxHotKey> m_pStart, m_pStatus, m_pScreenshot;
  ComPtr<IYxCheckBox> m_pUseArrow;
  int m_nSavedStart = 0;
  int m_nSavedStatus = 0;
};

// A window inside a frame whose handle the engine paints (camera or skin preview).
class CPreviewSurfaceWnd : public CYxEventListenerHelper<CPreviewSurfaceWnd> {
 public:
  HWND GetHWND() const { return m_hWnd; }
  IYxWin* GetWnd() const { return m_pWnd.Get(); }
  void Show(BOOL bShow);

 protected:
  BOOL Build(const WCHAR* szLayoutId, IYxFrame* pFrame, const WCHAR* szFile, int nLine);
  ComPtr<IYxWin> m_pWnd;
  HWND m_hWnd = 0;

 private:
  void OnOk(IYxElement*, YxEventArgs&) {}
  friend class CDevicePreviewWnd;
};

class CDevicePreviewWnd : public CPreviewSurfaceWnd {
 public:
  BOOL Create(IYxFrame* pFrame);
};

class CSkinPreviewWnd : public CPreviewSurfaceWnd {
 public:
  BOOL Create(IYxFrame* pFrame);
};

class CDeviceConfigFrame : public CYxEventListenerHelper<CDeviceConfigFrame> {
 public:
  CDeviceConfigFrame();
  ~CDeviceConfigFrame();
  BOOL Create(IYxFrame* pParent, IMainWndHost* pHost);
  void ShowWindow(BOOL bShow);
  void SetCurrentParameter(GLOBALSETTING& setting);
  // Ends the camera preview when one runs.
  void StopPreview();
  BOOL IsPreviewing() const { return m_bPreviewing; }
  HWND PreviewHWND() const { return m_preview.GetHWND(); }

 private:
  void OnAudioInfo(IYxElement*, YxEventArgs&);
  void OnCaptureChanged(IYxElement*, YxEventArgs&);
  void FillLists();
  void StartPreview();
  CAPTUREDEVICEINFO ChosenCamera() const;

  IMainWndHost* m_pHost = nullptr;
  ComPtr<IYxFrame> m_pFrame;
  ComPtr<IYxButton> m_pAudioInfo;
  ComPtr<IYxComboBox> m_pAudioInput, m_pCapture;
  ComPtr<IYxFrame> m_pPreview;
  CDevicePreviewWnd m_preview;
  CAPTUREDEVICELIST* m_pList;  // filled once
  BOOL m_bPreviewing = FALSE;
};
