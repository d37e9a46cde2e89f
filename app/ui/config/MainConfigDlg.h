// CMainConfigDlg: the modal settings dialog with its five pages (basic and custom video, saving,
// hotkeys, devices) behind four tabs. ok takes every page's values into the host's settings,
// stores them and hands them to the engine; default restores the defaults; any other end
// discards the changes.
#pragma once
#include "app/ui/MainWndHost.h"
#include "app/ui/config/ConfigPages.h"
#include "outside/yx/listener.h"
#include "outside/yx/yx.h"

class CMainConfigDlg : public CYxEventListenerHelper<CMainConfigDlg> {
 public:
  // Tabs (ConfigTab) and video configuration types (VideoCfgType).
  enum { kTabSave = 1, kTabVideo = 2, kTabHotKey = 3, kTabDevice = 4 };
  enum { kResultClosed = 0, kResultOk = 1, kResultDefault = 2 };
  static constexpr DWORD kTabSelectedColor = 0xFFFF8800;
  static constexpr DWORD kTabColor = 0xFF858FA2;

  explicit CMainConfigDlg(IMainWndHost* pHost);
  ~CMainConfigDlg();

  // Builds the dialog over the host's window and runs it modally as the open dialog; the
  // result says how it ended (-1: it could not be built).
  int Create();
  void SetVideoCfgType(int nType);
  void ShowPage();

  IYxWin* GetWnd() const { return m_pWnd.Get(); }
  int CurrentTab() const { return m_nCurTab; }
  int VideoCfgType() const { return m_nVideoCfgType; }

 private:
  void OnVideoTab(IYxElement*, YxEventArgs&);
  void OnSaveTab(IYxElement*, YxEventArgs&);
  void OnHotKeyTab(IYxElement*, YxEventArgs&);
  void OnDeviceTab(IYxElement*, YxEventArgs&);
  void OnOk(IYxElement*, YxEventArgs&);
  void OnDefault(IYxElement*, YxEventArgs&);
  void SelectTab(int nTab);
  void End(int nResult);

  IMainWndHost* m_pHost;
  ComPtr<IYxWin> m_pWnd;
  ComPtr<IYxFrame> m_pClient;
  ComPtr<IYxButton> m_pTab[4];  // video, save, hotkey, device
  ComPtr<IYxButton> m_pOk, m_pDefault;
  CVideoBaseConfigFrame m_base;
  CVideoCustomConfigFrame m_custom;
  CSaveConfigFrame m_save;
  CHotKeyConfigFrame m_hotkey;
  CDeviceConfigFrame m_device;
  HWND m_hWnd = 0;
  int m_nCurTab = kTabVideo;
  int m_nVideoCfgType = 2;
  int m_nResult = kResultClosed;
};
