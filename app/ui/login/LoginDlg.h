// The login dialogs of the login controller: the password dialog CLoginDlg, the quick-login
// dialog CLoginOnlineDlg and the picture-code frame CLoginValidateCodeFrame. Modal under the
// main window; the account dialogs are the dialog open over it while they run.
#pragma once
#include <string>
#include <vector>

#include "app/core/LoginApp.h"
#include "outside/brisk/KrString.h"
#include "outside/yx/listener.h"
#include "outside/yx/yx.h"

class CLoginDlg : public CYxEventListenerHelper<CLoginDlg> {
 public:
  CLoginDlg() = default;
  ~CLoginDlg();
  // Builds, fills and runs the dialog modally; returns when it closes.
  void Create(CLoginApp* pOwner);
  // A failed attempt: the text shown, loginbtn enabled again.
  void ShowErrorInfo(const WCHAR* text);
  void Close();
  IYxWin* GetWnd() const { return m_pWnd.Get(); }
  BOOL PasswordEdited() const { return m_bPwdEdited; }

 private:
  void BindElements();
  void FillAccounts();
  void SetSavedState(const CKrStringW& account);
  void ShowError(const WCHAR* text);

  void OnLogin(IYxElement*, YxEventArgs&);
  void OnAccountChosen(IYxElement*, YxEventArgs&);
  void OnAccountTyped(IYxElement*, YxEventArgs&);
  void OnDropDown(IYxElement*, YxEventArgs&) {}
  void OnAccountErase(IYxElement*, YxEventArgs&);
  void OnPasswordEdited(IYxElement*, YxEventArgs&);
  void OnSavePwdToggled(IYxElement*, YxEventArgs&);
  void OnAutoLoginToggled(IYxElement*, YxEventArgs&);
  void OnSignUp(IYxElement*, YxEventArgs&);
  void OnRetrieve(IYxElement*, YxEventArgs&);

  HWND m_hWnd = 0;
  ComPtr<IYxButton> m_pLoginBtn;
  ComPtr<IYxCheckBox> m_pSavePwd;
  ComPtr<IYxCheckBox> m_pAutoLogin;
  ComPtr<IYxEdit> m_pEditPwd;
  ComPtr<IYxComboBoxEx> m_pCmbAccount;
  ComPtr<IYxLink> m_pSignUp;
  ComPtr<IYxLink> m_pRetrieve;
  ComPtr<IYxText> m_pErrorInfo;
  ComPtr<IYxWin> m_pWnd;
  CLoginApp* m_pOwner = nullptr;
  BOOL m_bPwdEdited = FALSE;
};

class CLoginOnlineDlg : public CYxEventListenerHelper<CLoginOnlineDlg> {
 public:
  CLoginOnlineDlg() = default;
  ~CLoginOnlineDlg();
  // wantPasswordDlg is set when the user chose "another account".
  void Create(CLoginApp* pOwner, const std::vector<QUICK_LOGIN_INFO>& candidates);
  void Close();
  bool WantsPasswordDlg() const { return m_bWantPasswordDlg; }
  IYxWin* GetWnd() const { return m_pWnd.Get(); }

 private:
  void OnButton(int index);
  void OnBtn1(IYxElement*, YxEventArgs&) { OnButton(0); }
  void OnBtn2(IYxElement*, YxEventArgs&) { OnButton(1); }
  void OnBtn3(IYxElement*, YxEventArgs&) { OnButton(2); }
  void OnBtn4(IYxElement*, YxEventArgs&) { OnButton(3); }

  ComPtr<IYxWin> m_pWnd;
  HWND m_hWnd = 0;
  CLoginApp* m_pOwner = nullptr;
  ComPtr<IYxButton> m_pBtn[4];
  std::vector<QUICK_LOGIN_INFO> m_candidates;
  bool m_bWantPasswordDlg = false;
};

class CLoginValidateCodeFrame : public CYxEventListenerHelper<CLoginValidateCodeFrame> {
 public:
  // A picture larger than this, or whose stated size exceeds kMaxPicturePixels, shows empty.
  static constexpr size_t kMaxPictureBytes = 1u << 20;
  static constexpr long long kMaxPicturePixels = 1024LL * 1024;

  CLoginValidateCodeFrame() = default;
  ~CLoginValidateCodeFrame();
  void SetVerifyPic(const BYTE* pData, int nLen);
  // Runs modally under pParent (the main framework window when null).
  void DoModal(IYxWin* pParent);
  // Null when a new picture was asked for; otherwise the code (empty after cancel).
  HRESULT GetVerifyCode(BSTR* pOut);
  BOOL IsCancelled() const { return m_bCancelled; }
  BOOL WantsNewPicture() const { return m_bNewPic; }
  const CKrStringW& Code() const { return m_strCode; }
  // Whether the picture was shown (tests).
  BOOL PictureShown() const { return m_bPicShown; }
  IYxWin* GetWnd() const { return m_pWnd.Get(); }

 private:
  void OnOk(IYxElement*, YxEventArgs&);
  void OnCancel(IYxElement*, YxEventArgs&);
  void OnNextPic(IYxElement*, YxEventArgs&);
  void ShowPicture();
  void End();

  ComPtr<IYxLabel> m_pVerifyPic;
  ComPtr<IYxButton> m_pOk;
  ComPtr<IYxButton> m_pCancel;
  ComPtr<IYxLink> m_pNextPic;
  ComPtr<IYxEdit> m_pVerifyCode;
  ComPtr<IYxWin> m_pWnd;
  ComPtr<IYxWin> m_pOwner;
  HWND m_hWnd = 0;
  BOOL m_bCancelled = TRUE;
  BOOL m_bNewPic = FALSE;
  BOOL m_bPicShown = FALSE;
  CKrStringW m_strCode;
  std::vector<BYTE> m_picture;
};

// ILoginView over these dialogs: the controller's modal calls open them.
class CLoginView : public ILoginView {
 public:
  void ShowLoginDlg(CLoginApp& app) override;
  void ShowLoginOnlineDlg(CLoginApp& app, const std::vector<QUICK_LOGIN_INFO>& candidates) override;
  int ShowValidateCode(const BYTE* picture, UINT size, CKrStringW* code) override;
  void ShowLoginError(const CKrStringW& text) override;
  void CloseLoginDlg() override;
  void MessageBox(const CKrStringW& text, const CKrStringW& title) override;

  CLoginDlg* OpenLoginDlg() const { return m_pLoginDlg; }

 private:
  CLoginDlg* m_pLoginDlg = nullptr;
  CLoginOnlineDlg* m_pOnlineDlg = nullptr;
};
