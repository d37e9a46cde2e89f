#include "app/ui/login/LoginDlg.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>

#include "app/ui/common/CommonPromptDlg.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"
#include "base/log/AppLog.h"
#include "platform/win/funcname.h"
#include "outside/brisk/KrCore.h"

namespace {
constexpr DWORD kItemTextColor = 0xFF858FA2;
constexpr DWORD kLinkColor = 0xFFFF8800;

void EndDialog(IYxWin* wnd, HWND hwnd, int result) {
  if (hwnd && UiShared::GetOpenDlg() == hwnd) UiShared::SetOpenDlg(0);
  if (wnd) wnd->Close(result);
}
}  // namespace

// ---- CLoginDlg --------------------------------------------------------------------------------

CLoginDlg::~CLoginDlg() {
  UnlistenAll();
  if (m_pWnd && m_pWnd->Widget()) m_pWnd->Close(0);
  if (m_hWnd && UiShared::GetOpenDlg() == m_hWnd) UiShared::SetOpenDlg(0);
}

void CLoginDlg::Create(CLoginApp* pOwner) {
  m_pOwner = pOwner;
  UtilYx::CreateWinFromXtml(u"platformxtml:login.xml|LoginDlg", &m_pWnd, UiShared::GetMainYxWin());
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"LoginDlg", __LINE__);
    return;
  }
  m_hWnd = m_pWnd->GetHWND();
  BindElements();
  if (m_pAutoLogin) m_pAutoLogin->SetCheck(TRUE);
  if (m_pCmbAccount) m_pCmbAccount->SetCueText(u"请输入Miv号");
  FillAccounts();
  if (m_pSignUp) {
    m_pSignUp->SetText(u"注册帐号");
    m_pSignUp->SetStyleName(u"OrvLinkTextNode");
    m_pSignUp->Show(TRUE);
  }
  if (m_pRetrieve) {
    m_pRetrieve->SetText(u"忘记密码");
    m_pRetrieve->SetStyleName(u"OrvLinkTextNode");
    m_pRetrieve->Show(TRUE);
  }
  UiShared::RunAsOpenDlg(m_pWnd.Get(), m_hWnd);
}

void CLoginDlg::BindElements() {
  IYxWin* w = m_pWnd.Get();
  UtilYx::GetChildElement(w, u"loginbtn", &m_pLoginBtn);
  UtilYx::GetChildElement(w, u"savepwd", &m_pSavePwd);
  UtilYx::GetChildElement(w, u"autologin", &m_pAutoLogin);
  UtilYx::GetChildElement(w, u"editpwd", &m_pEditPwd);
  UtilYx::GetChildElement(w, u"cmbaccount", &m_pCmbAccount);
  UtilYx::GetChildElement(w, u"signup", &m_pSignUp);
  UtilYx::GetChildElement(w, u"retrieve", &m_pRetrieve);
  UtilYx::GetChildElement(w, u"ErrorInfo", &m_pErrorInfo);
  if (m_pLoginBtn) Listen(m_pLoginBtn.Get(), YxEvent::Click, &CLoginDlg::OnLogin, u"LoginDlg", __LINE__);
  if (m_pCmbAccount) {
    Listen(m_pCmbAccount.Get(), YxEvent::ComboExItemChosen, &CLoginDlg::OnAccountChosen, u"LoginDlg", __LINE__);
    Listen(m_pCmbAccount.Get(), YxEvent::ComboExTextEdited, &CLoginDlg::OnAccountTyped, u"LoginDlg", __LINE__);
    Listen(m_pCmbAccount.Get(), YxEvent::ComboExDropDown, &CLoginDlg::OnDropDown, u"LoginDlg", __LINE__);
    Listen(m_pCmbAccount.Get(), YxEvent::ComboExItemErase, &CLoginDlg::OnAccountErase, u"LoginDlg", __LINE__);
  }
  if (m_pEditPwd) Listen(m_pEditPwd.Get(), YxEvent::EditChanged, &CLoginDlg::OnPasswordEdited, u"LoginDlg", __LINE__);
  if (m_pSavePwd) Listen(m_pSavePwd.Get(), YxEvent::CheckToggled, &CLoginDlg::OnSavePwdToggled, u"LoginDlg", __LINE__);
  if (m_pAutoLogin)
    Listen(m_pAutoLogin.Get(), YxEvent::CheckToggled, &CLoginDlg::OnAutoLoginToggled, u"LoginDlg", __LINE__);
  if (m_pSignUp) Listen(m_pSignUp.Get(), YxEvent::LinkClicked, &CLoginDlg::OnSignUp, u"LoginDlg", __LINE__);
  if (m_pRetrieve) Listen(m_pRetrieve.Get(), YxEvent::LinkClicked, &CLoginDlg::OnRetrieve, u"LoginDlg", __LINE__);
}

void CLoginDlg::FillAccounts() {
  const std::vector<CKrStringW>& names = m_pOwner ? m_pOwner->GetAccountNames() : std::vector<CKrStringW>();
  bool first = true;
  for (const CKrStringW& name : names) {
    if (!m_pCmbAccount) break;
    int index = m_pCmbAccount->AddItem(name.str(), std::u16string());
    if (index < 0) {
      KrAssert(u"pItem", u"LoginDlg", __LINE__);
      break;
    }
    m_pCmbAccount->SetItemStyle(index, u"ComboBoxOrvItemEx", u"ComboboxOrvEraseButton");
    m_pCmbAccount->SetItemTextColor(index, kItemTextColor);
    if (first) m_pCmbAccount->SetText(name.str());
    first = false;
  }
  SetSavedState(names.empty() ? CKrStringW() : names.front());
}

void CLoginDlg::SetSavedState(const CKrStringW& account) {
  BOOL saved = TRUE;
  CKrStringW password;
  if (m_pOwner) m_pOwner->GetSavedAccountInfo(CKrBSTR(account), &saved, &password);
  if (m_pSavePwd) m_pSavePwd->SetCheck(saved);
  if (m_pAutoLogin) m_pAutoLogin->SetCheck(saved);
  if (m_pEditPwd) m_pEditPwd->SetText(password.str());
  m_bPwdEdited = FALSE;
}

void CLoginDlg::ShowError(const WCHAR* text) {
  if (!m_pErrorInfo) return;
  m_pErrorInfo->SetText(text);
  m_pErrorInfo->Show(TRUE);
}

void CLoginDlg::ShowErrorInfo(const WCHAR* text) {
  ShowError(text ? text : u"");
  if (m_pLoginBtn) m_pLoginBtn->Enable(TRUE);
}

void CLoginDlg::Close() { EndDialog(m_pWnd.Get(), m_hWnd, 1); }

void CLoginDlg::OnLogin(IYxElement*, YxEventArgs&) {
  std::u16string account = m_pCmbAccount ? m_pCmbAccount->GetText() : std::u16string();
  if (account.empty()) {
    ShowError(u"请输入帐号！");
    return;
  }
  std::u16string password = m_pEditPwd ? m_pEditPwd->GetText() : std::u16string();
  if (password.empty()) {
    ShowError(u"请输入密码！");
    return;
  }
  if (m_pErrorInfo) m_pErrorInfo->Show(FALSE);
  if (!m_pOwner) return;
  if (m_bPwdEdited) m_pOwner->ResetCredentialType();
  m_pOwner->SetRememberFlag(m_pSavePwd && m_pSavePwd->GetCheck());
  m_pOwner->SetAutoLoginFlag(m_pAutoLogin && m_pAutoLogin->GetCheck());
  if (m_pLoginBtn) m_pLoginBtn->Enable(FALSE);
  BOOL started = m_pOwner->LoginWithPassword(CKrBSTR(account.c_str()), CKrBSTR(password.c_str()));
  std::fill(password.begin(), password.end(), u'\0');
  // A login that cannot start gets no answer: the button must not stay disabled.
  if (!started) ShowErrorInfo(u"登录失败：网络异常！");
}

void CLoginDlg::OnAccountChosen(IYxElement*, YxEventArgs& args) {
  SetSavedState(CKrStringW(args.data.GetString("text")));
}

void CLoginDlg::OnAccountTyped(IYxElement*, YxEventArgs&) {
  SetSavedState(CKrStringW(m_pCmbAccount ? m_pCmbAccount->GetText() : std::u16string()));
}

void CLoginDlg::OnAccountErase(IYxElement*, YxEventArgs& args) {
  if (!m_pCmbAccount) return;
  m_pCmbAccount->HideDropDown();
  const int index = static_cast<int>(args.data.GetInt("index", -1));
  const std::u16string account = args.data.GetString("text");
  CCommonPromptDlg prompt;
  prompt.DoModal(m_pWnd.Get(), 0);
  prompt.SetTitle(u"提示");
  prompt.SetInfo(u"您真的要删除当前帐号吗？");
  prompt.RunModal();
  if (prompt.GetResult() != CCommonPromptDlg::kResultOk) return;
  if (m_pOwner) m_pOwner->DeleteAccount(CKrBSTR(account.c_str()));
  if (index >= 0 && index < m_pCmbAccount->GetCount() && m_pCmbAccount->GetItemText(index) == account)
    m_pCmbAccount->RemoveItem(index);
  if (m_pCmbAccount->GetText() == account) m_pCmbAccount->SetText(u"");
}

void CLoginDlg::OnPasswordEdited(IYxElement*, YxEventArgs&) { m_bPwdEdited = TRUE; }

void CLoginDlg::OnSavePwdToggled(IYxElement*, YxEventArgs&) {
  if (m_pSavePwd && !m_pSavePwd->GetCheck() && m_pAutoLogin) m_pAutoLogin->SetCheck(FALSE);
}

void CLoginDlg::OnAutoLoginToggled(IYxElement*, YxEventArgs&) {
  if (m_pAutoLogin && m_pAutoLogin->GetCheck() && m_pSavePwd) m_pSavePwd->SetCheck(TRUE);
}

void CLoginDlg::OnSignUp(IYxElement*, YxEventArgs&) { UiShared::OpenWebPage(UiShared::Urls().accountSignUpPage); }

void CLoginDlg::OnRetrieve(IYxElement*, YxEventArgs&) {
  const std::u16string& host = UiShared::Urls().accountHost;
  if (!host.empty()) UiShared::OpenWebPage(host + u"/account/recover");
}

// ---- CLoginOnlineDlg --------------------------------------------------------------------------

CLoginOnlineDlg::~CLoginOnlineDlg() {
  UnlistenAll();
  if (m_pWnd && m_pWnd->Widget()) m_pWnd->Close(0);
  if (m_hWnd && UiShared::GetOpenDlg() == m_hWnd) UiShared::SetOpenDlg(0);
}

void CLoginOnlineDlg::Create(CLoginApp* pOwner, const std::vector<QUICK_LOGIN_INFO>& candidates) {
  m_pOwner = pOwner;
  m_candidates = candidates;
  UtilYx::CreateWinFromXtml(u"platformxtml:login.xml|OnlineDlg", &m_pWnd, UiShared::GetMainYxWin());
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"LoginOnlineDlg", __LINE__);
    return;
  }
  m_hWnd = m_pWnd->GetHWND();
  static const WCHAR* const kNames[4] = {u"btn_1", u"btn_2", u"btn_3", u"btn_4"};
  using Handler = void (CLoginOnlineDlg::*)(IYxElement*, YxEventArgs&);
  static const Handler kHandlers[4] = {&CLoginOnlineDlg::OnBtn1, &CLoginOnlineDlg::OnBtn2, &CLoginOnlineDlg::OnBtn3,
                                       &CLoginOnlineDlg::OnBtn4};
  for (int i = 0; i < 4; ++i)
    if (UtilYx::GetChildElement(m_pWnd.Get(), kNames[i], &m_pBtn[i]))
      Listen(m_pBtn[i].Get(), YxEvent::Click, kHandlers[i], u"LoginOnlineDlg", __LINE__);

  const int shown = static_cast<int>(std::min<size_t>(m_candidates.size(), 3));
  for (int i = 0; i < shown; ++i) {
    if (!m_pBtn[i]) continue;
    CKrStringW text;
    text.Format(u"> %s(%u)", m_candidates[i].nick.GetString(), static_cast<unsigned>(m_candidates[i].account));
    m_pBtn[i]->SetText(text.str());
    m_pBtn[i]->Show(TRUE);
  }
  if (IYxButton* link = m_pBtn[shown].Get()) {
    link->SetText(u"使用其他帐号登录 >");
    Util::Yx::SetFontUnderline(link, TRUE);
    Util::Yx::SetTextColors(link, kLinkColor, kLinkColor, kLinkColor);
    link->Show(TRUE);
  }
  for (int i = shown + 1; i < 4; ++i)
    if (m_pBtn[i]) m_pBtn[i]->Show(FALSE);
  UiShared::RunAsOpenDlg(m_pWnd.Get(), m_hWnd);
}

void CLoginOnlineDlg::Close() { EndDialog(m_pWnd.Get(), m_hWnd, 1); }

void CLoginOnlineDlg::OnButton(int index) {
  const int count = static_cast<int>(m_candidates.size());
  if (index == count || index > 2) {
    m_bWantPasswordDlg = true;
    Close();
    return;
  }
  if (index >= count || !m_pOwner) return;
  CKrStringW account;
  account.Format(u"%u", static_cast<unsigned>(m_candidates[index].account));
  m_pOwner->QuickLogin(CKrBSTR(account));
}

// ---- CLoginValidateCodeFrame --------------------------------------------------------------------

CLoginValidateCodeFrame::~CLoginValidateCodeFrame() {
  UnlistenAll();
  if (m_pWnd && m_pWnd->Widget()) m_pWnd->Close(0);
  if (m_hWnd && UiShared::GetOpenDlg() == m_hWnd) UiShared::SetOpenDlg(0);
}

void CLoginValidateCodeFrame::SetVerifyPic(const BYTE* pData, int nLen) {
  m_picture.clear();
  if (pData && nLen > 0) m_picture.assign(pData, pData + nLen);
}

void CLoginValidateCodeFrame::DoModal(IYxWin* pParent) {
  m_pOwner = pParent;
  UtilYx::CreateWinFromXtml(u"platformxtml:login.xml|LoginVerifyDlg", &m_pWnd,
                            pParent ? pParent : UiShared::GetMainYxWin());
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"LoginValidateCodeFrame", __LINE__);
    return;
  }
  m_hWnd = m_pWnd->GetHWND();
  IYxWin* w = m_pWnd.Get();
  UtilYx::GetChildElement(w, u"verifypic", &m_pVerifyPic);
  UtilYx::GetChildElement(w, u"verifycode", &m_pVerifyCode);
  if (UtilYx::GetChildElement(w, u"ok", &m_pOk))
    Listen(m_pOk.Get(), YxEvent::Click, &CLoginValidateCodeFrame::OnOk, u"LoginValidateCodeFrame", __LINE__);
  if (UtilYx::GetChildElement(w, u"cancel", &m_pCancel))
    Listen(m_pCancel.Get(), YxEvent::Click, &CLoginValidateCodeFrame::OnCancel, u"LoginValidateCodeFrame", __LINE__);
  if (UtilYx::GetChildElement(w, u"nextpic", &m_pNextPic)) {
    Listen(m_pNextPic.Get(), YxEvent::LinkClicked, &CLoginValidateCodeFrame::OnNextPic, u"LoginValidateCodeFrame",
           __LINE__);
    m_pNextPic->SetText(u"看不清，换一张");
    m_pNextPic->SetStyleName(u"OrvLinkTextNode");
  }
  m_bNewPic = FALSE;
  ShowPicture();  // the modal run unhides the frame
  if (!pParent)
    UiShared::RunAsOpenDlg(m_pWnd.Get(), m_hWnd);
  else
    m_pWnd->Run(1);
}

void CLoginValidateCodeFrame::ShowPicture() {
  m_bPicShown = FALSE;
  auto* label = m_pVerifyPic ? qobject_cast<QLabel*>(m_pVerifyPic->Widget()) : nullptr;
  if (!label) return;
  label->clear();
  // The picture comes from the network: size and stated dimensions are checked before decoding.
  if (m_picture.empty() || m_picture.size() > kMaxPictureBytes) {
    if (!m_picture.empty()) g_AppLog.Write(LOG_ERROR, "%s: verify picture of %zu bytes refused", ORV_FUNCTION, m_picture.size());
    return;
  }
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(m_picture.data()),
                                             static_cast<qsizetype>(m_picture.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(16);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty() ||
      static_cast<long long>(size.width()) * size.height() > kMaxPicturePixels) {
    g_AppLog.Write(LOG_ERROR, "%s: verify picture of %dx%d refused", ORV_FUNCTION, size.width(), size.height());
    return;
  }
  QImage image = reader.read();
  if (image.isNull()) return;
  label->setPixmap(QPixmap::fromImage(image));
  m_bPicShown = TRUE;
}

void CLoginValidateCodeFrame::End() {
  if (!m_pOwner) EndDialog(m_pWnd.Get(), m_hWnd, 0);
  else if (m_pWnd) m_pWnd->Close(0);
}

void CLoginValidateCodeFrame::OnOk(IYxElement*, YxEventArgs&) {
  m_strCode = CKrStringW(m_pVerifyCode ? m_pVerifyCode->GetText() : std::u16string());
  Util::Convert::SBCToDBC(m_strCode);
  m_bCancelled = FALSE;
  m_bNewPic = FALSE;
  End();
}

void CLoginValidateCodeFrame::OnCancel(IYxElement*, YxEventArgs&) {
  m_strCode.Empty();
  m_picture.clear();
  m_bCancelled = TRUE;
  m_bNewPic = FALSE;
  End();
}

void CLoginValidateCodeFrame::OnNextPic(IYxElement*, YxEventArgs&) {
  m_strCode.Empty();
  m_picture.clear();
  m_bCancelled = FALSE;
  m_bNewPic = TRUE;
  End();
}

HRESULT CLoginValidateCodeFrame::GetVerifyCode(BSTR* pOut) {
  if (!pOut) return E_POINTER;
  *pOut = m_bNewPic ? nullptr : m_strCode.GetBSTR();
  return S_OK;
}

// ---- CLoginView -------------------------------------------------------------------------------

void CLoginView::ShowLoginDlg(CLoginApp& app) {
  CLoginDlg dlg;
  m_pLoginDlg = &dlg;
  dlg.Create(&app);
  m_pLoginDlg = nullptr;
}

void CLoginView::ShowLoginOnlineDlg(CLoginApp& app, const std::vector<QUICK_LOGIN_INFO>& candidates) {
  bool wantPassword = false;
  {
    CLoginOnlineDlg dlg;
    m_pOnlineDlg = &dlg;
    dlg.Create(&app, candidates);
    m_pOnlineDlg = nullptr;
    wantPassword = dlg.WantsPasswordDlg();
  }
  if (wantPassword) app.ShowLoginDlg();
}

int CLoginView::ShowValidateCode(const BYTE* picture, UINT size, CKrStringW* code) {
  CLoginValidateCodeFrame frame;
  frame.SetVerifyPic(picture, static_cast<int>(size));
  IYxWin* parent = m_pLoginDlg ? m_pLoginDlg->GetWnd() : (m_pOnlineDlg ? m_pOnlineDlg->GetWnd() : nullptr);
  frame.DoModal(parent);
  if (code) *code = frame.Code();
  if (frame.WantsNewPicture()) return VERIFY_NEW_PICTURE;
  return frame.IsCancelled() ? VERIFY_CANCELLED : VERIFY_CODE_ENTERED;
}

void CLoginView::ShowLoginError(const CKrStringW& text) {
  if (m_pLoginDlg) m_pLoginDlg->ShowErrorInfo(text);
}

void CLoginView::CloseLoginDlg() {
  if (m_pLoginDlg) m_pLoginDlg->Close();
  if (m_pOnlineDlg) m_pOnlineDlg->Close();
}

void CLoginView::MessageBox(const CKrStringW& text, const CKrStringW& title) {
  CCommonPromptDlg prompt;
  prompt.DoModal(UiShared::GetMainYxWin(), CCommonPromptDlg::kModeSure);
  prompt.SetTitle(title);
  prompt.SetInfo(text);
  prompt.RunModal();
}
