// CSkinSelectDlg: the modal picker that pages through the current game's skins with a preview
// picture; "use" hands the skin to the engine, "stop using" takes it away. The skin button's
// click (OnSkinButtonClick) opens it unless another dialog is open over the main window.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "outside/yx/listener.h"
#include "outside/yx/yx.h"
#include "platform/win/types.h"

class IMainWndHost;
class CSkinPreviewWnd;

// Deployment settings of the skins ([Skin] of Services.ini): the picker's short name before
// the game is known, the executable of the game whose skins show at once, the text that tells
// the user a skin takes effect in the game.
struct SkinSettings {
  std::u16string defaultShortName = u"D3D9Demo";
  std::u16string instantExe = u"orv_d3d9_demo";
  std::u16string appliedText = u"皮肤已应用，进入游戏后即可看到效果（游戏大厅界面除外）。";
  static SkinSettings Load(const std::string& servicesIni);
};

// Draws an image file into a widget at (0, 0), stretched to width x height layout pixels with
// nearest-neighbour sampling; FALSE when the file is no readable image. Call while it paints.
BOOL DrawImageFile(const std::u16string& path, IYxElement* target, int width, int height);

class CSkinSelectDlg : public CYxEventListenerHelper<CSkinSelectDlg> {
 public:
  static constexpr int kPreviewWidth = 586;
  static constexpr int kPreviewHeight = 330;

  // skinRoot: the folder that holds "GameSkin/" (empty: the program folder).
  CSkinSelectDlg(IMainWndHost& host, SkinSettings settings, std::string skinRoot = "");
  ~CSkinSelectDlg();
  CSkinSelectDlg(const CSkinSelectDlg&) = delete;
  CSkinSelectDlg& operator=(const CSkinSelectDlg&) = delete;

  // Builds the dialog and runs it until it ends; 1 after "use", 0 otherwise.
  int DoModal();
  // Called once the dialog is built, before its modal run (tests drive it from there).
  void SetOnShown(std::function<void(CSkinSelectDlg&)> onShown) { m_onShown = std::move(onShown); }

  IYxWin* GetWnd() const { return m_pWnd.Get(); }
  int Index() const { return m_nIndex; }
  int Count() const { return m_nCount; }
  const std::u16string& ShortName() const { return m_szShortName; }
  const std::u16string& PreviewPath() const { return m_szPreviewPath; }
  IYxElement* PreviewElement() const { return m_pPreview.Get(); }

  // Handlers (bound to ok, close, pre, next, stopuse).
  void OnUse(IYxElement*, YxEventArgs&);
  void OnClose(IYxElement*, YxEventArgs&);
  void OnPre(IYxElement*, YxEventArgs&);
  void OnNext(IYxElement*, YxEventArgs&);
  void OnStopUse(IYxElement*, YxEventArgs&);

 private:
  void OnPreviewPaint(IYxElement*, YxEventArgs&);
  void UpdateBadge();
  void UpdateNavigation();
  void ShowSkin();
  int GetSkinTotalCnt();
  std::u16string GetGameSkinFileInfo();
  std::u16string GetSkinName();
  std::string SkinFolder() const;
  void End(int result);

  IMainWndHost& m_host;
  SkinSettings m_settings;
  std::string m_szSkinRoot;
  ComPtr<IYxWin> m_pWnd;
  HWND m_hWnd = 0;
  ComPtr<IYxButton> m_pOk, m_pClose, m_pUsing, m_pStopUse, m_pPre, m_pNext;
  ComPtr<IYxFrame> m_pPreviewFrame;
  std::unique_ptr<CSkinPreviewWnd> m_pSkinPreview;
  ComPtr<IYxElement> m_pPreview;
  ComPtr<IYxElement> m_pSkinName;
  std::u16string m_szShortName;
  int m_nIndex = 0;
  int m_nCount = 2;
  std::u16string m_szPreviewPath;
  int m_nResult = 0;
  bool m_bEnded = false;
  std::function<void(CSkinSelectDlg&)> m_onShown;
};

// The skin button's click: nothing while a dialog is open over the main window; else the tip
// retires for good, the button is disabled while the picker runs and enabled again after.
void OnSkinButtonClick(IMainWndHost& host, const SkinSettings& settings);
