// CLiveConfigWnd: before a live start (mode 0) the user picks a test or a normal broadcast and,
// for a normal one, the room title and the game; mode 1 changes the title of a running one.
#pragma once
#include <string>
#include <vector>

#include "app/core/TebWebApi.h"
#include "outside/brisk/KrString.h"
#include "outside/yx/listener.h"
#include "outside/yx/yx.h"

class IMainWndHost;

class CLiveConfigWnd : public CYxEventListenerHelper<CLiveConfigWnd> {
 public:
  enum { kModeStart = 0, kModeTitle = 1 };
  // The title keeps at most this many UTF-16 units.
  static constexpr size_t kTitleMaxUnits = 511;
  // "ANSI" bytes a normal broadcast's title needs at least (five Chinese characters in GBK).
  static constexpr int kTitleMinBytes = 10;

  explicit CLiveConfigWnd(IMainWndHost* host);
  ~CLiveConfigWnd();

  // Builds, fills and runs the dialog modally; returns when it closes.
  void Create(int nMode);

  int GetResult() const { return m_nResult; }
  int GetLiveType() const { return m_nLiveType; }
  int GetSelectGameId() const { return m_nGameId; }
  const CKrStringW& GetLiveTitle() const { return m_strTitle; }

  // Bytes of the title in the Chinese code page (936), at most 511; characters it lacks count
  // one byte each.
  static int TitleAnsiByteCount(const std::u16string& title);

 private:
  void BindElements();
  void Fill(int nMode);
  void ShowTitleAndGame(BOOL show);
  void ShowError(const WCHAR* text);
  void SetSelectGameId(const std::u16string& gameName);
  void End(int result);

  void OnBtnOkClick(IYxElement*, YxEventArgs&);
  void OnBtnCancelClick(IYxElement*, YxEventArgs&);
  void OnLiveTypeChange(IYxElement*, YxEventArgs&);

  IMainWndHost* m_pHost;
  std::vector<TEBGAMEINFO> m_games;
  ComPtr<IYxWin> m_pWnd;
  HWND m_hWnd = 0;
  ComPtr<IYxButton> m_pOk;
  ComPtr<IYxButton> m_pCancel;
  ComPtr<IYxCheckBox> m_pTestLive;
  ComPtr<IYxCheckBox> m_pNormalLive;
  ComPtr<IYxRadioGroup> m_pLiveType;
  ComPtr<IYxText> m_pTitleStatic;
  ComPtr<IYxEdit> m_pTitleEdit;
  ComPtr<IYxFrame> m_pEditFrame;
  ComPtr<IYxText> m_pGameStatic;
  ComPtr<IYxComboBox> m_pGameCombo;
  ComPtr<IYxText> m_pErrorInfo;

  int m_nLiveType = 0;
  int m_nResult = 0;
  int m_nGameId = -1;
  CKrStringW m_strTitle;
};
