#include "app/core/LoginApp.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <cstring>
#include <thread>

#include "app/core/ServiceQuery.h"
#include "app/core/ServicesSettings.h"
#include "app/core/UsageReport.h"
#include "base/log/AppLog.h"
#include "platform/crypto/digest.h"
#include "platform/win/funcname.h"
#include "platform/win/module.h"
#include "platform/win/text.h"

namespace {

constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);

void Cleanse(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

std::string Narrow(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

// Code page 936 bytes of a password; a character without a GBK form becomes one '?'.
std::string PasswordToGbk(std::u16string_view password) {
  std::string out;
  out.reserve(password.size() * 2 + 1);  // no reallocation leaves a copy behind
  for (size_t i = 0; i < password.size();) {
    size_t units = 1;
    if (password[i] >= 0xD800 && password[i] < 0xDC00 && i + 1 < password.size() && password[i + 1] >= 0xDC00 &&
        password[i + 1] < 0xE000)
      units = 2;
    std::string utf8 = Narrow(password.substr(i, units));
    std::string gbk = platform::Utf8ToGbk(utf8);
    if (gbk.empty() || (utf8 != "?" && gbk.find('?') != std::string::npos))
      out += '?';
    else
      out += gbk;
    Cleanse(utf8);
    Cleanse(gbk);
    i += units;
  }
  return out;
}

// Posts a call to the thread of the application object (the UI thread).
void PostToUiThread(std::function<void()> call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    g_AppLog.Write(LOG_ERROR, "%s: no application object, notification dropped", ORV_FUNCTION);
    return;
  }
  QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

// A fresh object of the component.
template <class T>
ComPtr<T> NewOf(IPassgateApi* api, HRESULT (IPassgateApi::*make)(T**)) {
  ComPtr<T> p;
  if (api) (api->*make)(&p);
  return p;
}

// Runs work on a worker; on the UI thread a local loop keeps windows painting and timers
// running meanwhile, but takes no user input. Without an application object: inline.
void RunWhileUiPaints(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) {
    work();
    return;
  }
  QEventLoop loop;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
}

}  // namespace

CLoginApp::CLoginApp() = default;

CLoginApp::~CLoginApp() {
  m_pStoredCredential.Release();
  m_pSavedList.Release();
  m_pApi.Release();  // joins the component's worker; later posts find no receiver
  if (m_strAccessKey.m_str) OPENSSL_cleanse(m_strAccessKey.m_str, m_strAccessKey.ByteLength());
}

void CLoginApp::SetMainWnd(HWND hWnd) { m_hMainWnd = hWnd; }
void CLoginApp::SetListener(ILoginListener* listener) { m_pListener = listener; }
void CLoginApp::SetView(ILoginView* view) { m_pView = view; }
void CLoginApp::SetLiveRecordSetting(LIVERECORDSETTING* setting) { m_pSetting = setting; }
void CLoginApp::SetSSOLibraryPath(const std::string& path) { m_libraryPath = path; }

void CLoginApp::Init() {
  CreateSSOApi();
  LoadAccountList();
}

BOOL CLoginApp::CreateSSOApi() {
  const char* fn = ORV_FUNCTION;
  if (m_pApi) return TRUE;
  std::string path = m_libraryPath.empty()
                         ? platform::GetProgramFolder() + platform::LibraryFileName(Narrow(kSSOLibraryName))
                         : m_libraryPath;
  HRESULT hr = E_FAIL;
  ComPtr<IPassgateApi> api;
  // A module already loaded under that path is reused by the loader.
  if (HMODULE lib = CoLoadLibrary(path, TRUE)) {
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::GetProcAddress(lib, "DllGetClassObject"));
    if (!getClassObject) {
      hr = CO_E_ERRORINDLL;
    } else {
      ComPtr<IClassFactory> factory;
      hr = getClassObject(CLSID_PassgateApi, IID_IClassFactory, factory.ReleaseAndGetVoid());
      if (SUCCEEDED(hr) && factory) hr = factory->CreateInstance(nullptr, IID_IPassgateApi, api.ReleaseAndGetVoid());
    }
  }
  if (FAILED(hr) || !api) {
    g_AppLog.Write(LOG_ERROR, "%s: create sso api from %s failed, hr=0x%08X", fn, path.c_str(), static_cast<unsigned>(hr));
    if (m_pView) m_pView->MessageBox(CKrStringW(u"Create API Failed!"), CKrStringW(u"error"));
    return FALSE;
  }
  if (api->Initialize(0, 0) != 0) {
    g_AppLog.Write(LOG_ERROR, "%s: sso init failed", fn);
    return FALSE;
  }
  ComPtr<IPgData> header = NewOf<IPgData>(api, &IPassgateApi::CreateData);
  if (!header) return FALSE;
  header->SetInt(u"cAppIMHeaderMainVer", 52);
  header->SetInt(u"cAppIMHeaderSubVer", 51);
  header->SetInt(u"dwAppIMHeaderClientType", 65793);
  header->SetInt(u"dwAppIMHeaderPubNo", 26253);
  header->SetInt(u"cAppNonIMHeaderMainVer", 80);
  header->SetInt(u"cAppNonIMHeaderSubVer", 6);
  header->SetString(kPgServerUrlKey, platform::Utf8ToUtf16(CServicesSettings::Instance().Url("SignOn", "Url")));
  ComPtr<IPgData> result;
  hr = api->InitClient(static_cast<DWORD>(getpid()), kSSOClientName, this, PostToUiThread, kSSOServiceNumber, header,
                       &result);
  if (FAILED(hr) || !result) {
    g_AppLog.Write(LOG_ERROR, "%s: sso client init failed, hr=0x%08X", fn, static_cast<unsigned>(hr));
    return FALSE;
  }
  m_hAppHandle = static_cast<DWORD>(PgGetInt(result, u"dwSSO_Init_hAppHandle", 0));
  std::u16string key = PgGetString(result, u"strSSO_Init_strAccessKey");
  m_strAccessKey = key.c_str();
  OPENSSL_cleanse(key.data(), key.size() * sizeof(char16_t));
  result->Clear();
  m_pApi = api;
  return TRUE;
}

ComPtr<IPgSession> CLoginApp::OpenSession() {
  ComPtr<IPgSession> session;
  if (m_pApi) m_pApi->OpenSession(m_hAppHandle, m_strAccessKey, &session);
  return session;
}

BOOL CLoginApp::SetRememberFlag(int remember) {
  m_nRemember = remember ? 1 : 0;
  return TRUE;
}

BOOL CLoginApp::SetAutoLoginFlag(int autoLogin) {
  m_nAutoLogin = autoLogin ? 1 : 0;
  return TRUE;
}

BOOL CLoginApp::LoginWithPassword(CKrBSTR account, CKrBSTR password) {
  // The password as GBK bytes (unconvertible characters become '?'); the texts are wiped.
  std::string gbk = PasswordToGbk(password.View());
  if (password.m_str) OPENSSL_cleanse(password.m_str, password.ByteLength());
  const size_t n = gbk.size() < kPasswordDigestBytes ? gbk.size() : kPasswordDigestBytes;
  platform::crypto::Md5Digest digest = platform::crypto::Md5(gbk.data(), n);
  Cleanse(gbk);

  BOOL ok = FALSE;
  ComPtr<IPgSession> session;
  if (CreateSSOApi()) session = OpenSession();
  if (session) {
    ComPtr<IUnknown> credential;
    if (m_nCredType == kCredTypePassword) {
      ComPtr<IPgBuffer> buf = NewOf<IPgBuffer>(m_pApi, &IPassgateApi::CreateBuffer);
      if (buf) buf->SetData(digest.data(), static_cast<UINT>(digest.size()));
      credential = static_cast<IUnknown*>(buf.Get());
    } else if (m_pStoredCredential) {
      credential = static_cast<IUnknown*>(m_pStoredCredential.Get());
    }
    ComPtr<IPgData> options;
    if (m_nRemember) {
      options = NewOf<IPgData>(m_pApi, &IPassgateApi::CreateData);
      ComPtr<IPgData> spec = NewOf<IPgData>(m_pApi, &IPassgateApi::CreateData);
      if (options && spec) {
        spec->SetInt(u"bRememberPwdLogin", 1);
        options->SetData(u"dataSpecifyLoginData", spec);
      }
    }
    LONG rc = session->Login(m_hAppHandle, m_strAccessKey, m_dwServiceWord, account, static_cast<BYTE>(m_nCredType),
                             credential, options);
    // The buffer wipes its copy when it goes.
    if (m_nCredType == kCredTypePassword && credential) {
      ComPtr<IPgBuffer> buf;
      credential->QueryInterface(IID_IPgBuffer, buf.ReleaseAndGetVoid());
      if (buf) buf->Clear();
    }
    if (rc >= 0) {
      m_nLoginMode = LOGIN_MODE_PASSWORD;
      ok = TRUE;
    } else {
      g_AppLog.Write(LOG_ERROR, "%s: login could not start, ret=%d", ORV_FUNCTION, static_cast<int>(rc));
    }
  }
  OPENSSL_cleanse(digest.data(), digest.size());
  return ok;
}

BOOL CLoginApp::QuickLogin(CKrBSTR account) {
  if (!CreateSSOApi()) return FALSE;
  ComPtr<IPgSession> session = OpenSession();
  if (!session) return FALSE;
  ComPtr<IPgData> options = NewOf<IPgData>(m_pApi, &IPassgateApi::CreateData);
  LONG rc = session->Login(m_hAppHandle, m_strAccessKey, m_dwServiceWord, account, kCredTypeQuick, nullptr, options);
  if (rc < 0) return FALSE;
  m_nLoginMode = LOGIN_MODE_QUICK;
  return TRUE;
}

BOOL CLoginApp::LoginWithSavedCredential(CKrBSTR account) {
  if (!CreateSSOApi()) return FALSE;
  ComPtr<IPgSession> session = OpenSession();
  if (!session) return FALSE;
  LONG rc = session->Login(m_hAppHandle, m_strAccessKey, m_dwServiceWord, account, static_cast<BYTE>(m_nCredType),
                           m_pStoredCredential ? static_cast<IUnknown*>(m_pStoredCredential.Get()) : nullptr, nullptr);
  if (rc < 0) return FALSE;
  m_nLoginMode = LOGIN_MODE_SAVED;
  m_nAutoLogin = 1;
  return TRUE;
}

void CLoginApp::AutoLoginWithSavedPwd() {
  if (!CreateSSOApi()) return;
  if (!m_pSavedList) LoadAccountList();
  ComPtr<IPgData> first;
  if (!m_pSavedList || m_pSavedList->GetCount() == 0 || FAILED(m_pSavedList->GetAt(0, &first))) return;
  if (!PgGetInt(first, u"bSavedPwd", 0)) return;
  std::u16string name = PgGetString(first, u"strAccountValue");
  LONGLONG type = PgGetInt(first, u"cSCT", -1);
  ComPtr<IPgBuffer> credential;
  first->GetBytes(u"pSC", &credential);
  if (type < 0 || !credential) return;
  m_nCredType = static_cast<int>(type);
  m_pStoredCredential = credential;
  LoginWithSavedCredential(CKrBSTR(name.c_str()));
}

BOOL CLoginApp::GetSavedAccountInfo(CKrBSTR account, BOOL* pbSaved, CKrStringW* pPassword) {
  UINT count = m_pSavedList ? m_pSavedList->GetCount() : 0;
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IPgData> e;
    if (FAILED(m_pSavedList->GetAt(i, &e)) || PgGetString(e, u"strAccountValue") != account.View()) continue;
    ComPtr<IPgBuffer> credential;
    LONGLONG type = PgGetInt(e, u"cSCT", -1);
    if (PgGetInt(e, u"bSavedPwd", 0) && type >= 0 && SUCCEEDED(e->GetBytes(u"pSC", &credential)) && credential) {
      m_nCredType = static_cast<int>(type);
      m_pStoredCredential = credential;
      if (pbSaved) *pbSaved = TRUE;
      if (pPassword) *pPassword = kMaskedPassword;
    } else {
      m_nCredType = kCredTypePassword;
      m_pStoredCredential.Release();
      if (pbSaved) *pbSaved = FALSE;
      if (pPassword) pPassword->Empty();
    }
    return TRUE;
  }
  // An account not in the list: the login dialog offers to remember it (saved flag 1).
  m_nCredType = kCredTypePassword;
  m_pStoredCredential.Release();
  if (pbSaved) *pbSaved = TRUE;
  if (pPassword) pPassword->Empty();
  return FALSE;
}

BOOL CLoginApp::IsAccountSaved(DWORD account) {
  UINT count = m_pSavedList ? m_pSavedList->GetCount() : 0;
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IPgData> e;
    if (SUCCEEDED(m_pSavedList->GetAt(i, &e)) && static_cast<DWORD>(PgGetInt(e, u"dwAccoutUid", 0)) == account)
      return TRUE;
  }
  return FALSE;
}

void CLoginApp::DeleteAccount(CKrBSTR account) {
  if (!m_pSavedList || !CreateSSOApi()) return;
  for (UINT i = m_pSavedList->GetCount(); i-- > 0;) {
    ComPtr<IPgData> e;
    if (SUCCEEDED(m_pSavedList->GetAt(i, &e)) && PgGetString(e, u"strAccountValue") == account.View())
      m_pSavedList->RemoveAt(i);
  }
  std::erase_if(m_accountNames, [&](const CKrStringW& n) { return n.str() == account.View(); });
  ComPtr<IPgAccountStore> store;
  if (SUCCEEDED(m_pApi->OpenAccountStore(m_hAppHandle, m_strAccessKey, &store)))
    store->Write(PG_STORE_ACCOUNTS, m_dwServiceWord, m_pSavedList);
}

void CLoginApp::ResetCredentialType() {
  m_nCredType = kCredTypePassword;
  m_pStoredCredential.Release();
}

void CLoginApp::SetUserInfo(const CKrStringW& miv, DWORD streamId) {
  if (!m_pSetting) return;
  USERINFO& u = m_pSetting->UserInfo;
  memset(u.szMiv, 0, sizeof u.szMiv);
  platform::WStrCopy(u.szMiv, 20, miv.str());  // at most 19 characters
  u.StreamID = streamId;
}

void CLoginApp::Logout() {
  if (!m_pApi) return;
  ComPtr<IPgSession> session = OpenSession();
  if (!session || session->Logout(m_hAppHandle, m_strAccessKey, m_strAccount) < 0) {
    g_AppLog.Write(LOG_ERROR, "%s: logout failed", ORV_FUNCTION);
    return;
  }
  if (m_pListener) m_pListener->OnLogoutSuccess();
  m_nAutoLogin = 0;
  m_nLivePermission = 0;
  m_nAuthUnreachable = 0;
  m_nLevel = -1;
  SetUserInfo(CKrStringW(), 0);
  m_strAccount.Empty();
}

void CLoginApp::StartLogin() {
  if (LoadQuickLoginList())
    ShowLoginOnlineDlg();
  else
    ShowLoginDlg();
}

void CLoginApp::ShowLoginDlg() {
  if (!m_pView) return;
  m_nLoginDlgKind = LOGIN_DLG_PASSWORD;
  m_pView->ShowLoginDlg(*this);
  m_nLoginDlgKind = LOGIN_DLG_NONE;
}

void CLoginApp::ShowLoginOnlineDlg() {
  if (!m_pView) return;
  m_nLoginDlgKind = LOGIN_DLG_QUICK;
  std::vector<QUICK_LOGIN_INFO> candidates = m_quickList;
  m_pView->ShowLoginOnlineDlg(*this, candidates);
  m_nLoginDlgKind = LOGIN_DLG_NONE;
}

void CLoginApp::CloseLoginDlg() {
  if (m_pView && m_nLoginDlgKind != LOGIN_DLG_NONE) m_pView->CloseLoginDlg();
}

void CLoginApp::OnPassgateNotify(DWORD command, const BYTE* data, UINT size) {
  COPYDATASTRUCT cds{command, size, data};
  OnCopyData(m_hMainWnd, &cds);
}

LRESULT CLoginApp::OnCopyData(HWND, const COPYDATASTRUCT* pCopyData) {
  if (!pCopyData || !m_pApi) return 0;
  switch (pCopyData->dwData) {
    case CMD_COPYDATA_NOTIFY_LOGIN_RESULT:
    case CMD_COPYDATA_NOTIFY_CHECK_PIC_WAIT_INPUT:
    case CMD_COPYDATA_NOTIFY_6530:
    case CMD_COPYDATA_NOTIFY_6532:
    case CMD_COPYDATA_NOTIFY_6534:
    case CMD_COPYDATA_NOTIFY_6536:
      break;
    default:
      return 0;
  }
  ComPtr<IPgBuffer> buf = NewOf<IPgBuffer>(m_pApi, &IPassgateApi::CreateBuffer);
  ComPtr<IPgData> data = NewOf<IPgData>(m_pApi, &IPassgateApi::CreateData);
  if (!buf || !data) return 0;
  buf->SetData(static_cast<const BYTE*>(pCopyData->lpData), pCopyData->cbData);
  if (FAILED(data->LoadFrom(buf->GetData(), buf->GetSize()))) {
    g_AppLog.Write(LOG_ERROR, "%s: notification %u cannot be read", ORV_FUNCTION, static_cast<unsigned>(pCopyData->dwData));
    buf->Clear();
    return 0;
  }
  buf->Clear();
  if (pCopyData->dwData == CMD_COPYDATA_NOTIFY_CHECK_PIC_WAIT_INPUT)
    OnVerifyPicture(data);
  else if (pCopyData->dwData == CMD_COPYDATA_NOTIFY_LOGIN_RESULT)
    OnLoginResult(data);
  data->Clear();
  return 0;
}

void CLoginApp::OnVerifyPicture(IPgData* data) {
  const DWORD uid = static_cast<DWORD>(PgGetInt(data, u"dwSSO_Account_dwAccountUid", 0));
  ComPtr<IPgBuffer> picture;
  if (FAILED(data->GetBytes(u"bufVerifyPic", &picture)) || !picture || picture->GetSize() == 0)
    g_AppLog.Write(LOG_ERROR, "%s: verify picture of %u cannot be read", ORV_FUNCTION, static_cast<unsigned>(uid));
  CKrStringW code;
  int outcome = VERIFY_CANCELLED;
  if (m_pView)
    outcome = m_pView->ShowValidateCode(picture ? picture->GetData() : nullptr, picture ? picture->GetSize() : 0, &code);
  if (picture) picture->Clear();
  ComPtr<IPgSession> session = OpenSession();
  if (!session) return;
  // Another picture: the waiting login is asked again and comes back as a new 6529.
  if (outcome == VERIFY_NEW_PICTURE) {
    if (session->RefreshVerifyPic(m_hAppHandle, m_strAccessKey, uid) >= 0) return;
    g_AppLog.Write(LOG_ERROR, "%s: no new verify picture for %u", ORV_FUNCTION, static_cast<unsigned>(uid));
  }
  if (outcome != VERIFY_CODE_ENTERED) code.Empty();
  session->SubmitVerifyCode(m_hAppHandle, m_strAccessKey, uid, code, m_hMainWnd, 0);
}

void CLoginApp::OnLoginResult(IPgData* data) {
  const char* fn = ORV_FUNCTION;
  const std::u16string name = PgGetString(data, u"strSSO_In_Params_strInAccountValue");
  const DWORD uid = static_cast<DWORD>(PgGetInt(data, u"dwSSO_Account_dwAccountUid", 0));
  const std::u16string nick = PgGetString(data, u"strSSO_Account_strNickName");
  if (!PgGetInt(data, u"bSSO_Result_bSucceed", 0)) {
    const int errorType = static_cast<int>(PgGetInt(data, u"nSSO_Result_nErrorType", 0));
    const DWORD errorCode = static_cast<DWORD>(PgGetInt(data, u"dwErrorCode", 0xFFFF));
    g_AppLog.Write(LOG_ERROR, "%s, %u login failed ! errotype = %d", fn, static_cast<unsigned>(errorCode), errorType);
    if (m_pView && m_nLoginDlgKind == LOGIN_DLG_PASSWORD) {
      const WCHAR* text = errorType == 1   ? u"登录失败：网络异常！"
                          : errorType == 2 ? u"登录失败：用户取消登录！"
                                           : u"登录失败：帐号或密码错误！";
      m_pView->ShowLoginError(CKrStringW(text));
    }
    return;
  }
  SetReportAccount(uid);
  LiveAuthProcess(data, uid);
  if (m_nLoginMode == LOGIN_MODE_PASSWORD || (m_nLoginMode == LOGIN_MODE_QUICK && !IsAccountSaved(uid)))
    SaveSSOInfoWhenGetSTOK(data, CKrBSTR(name.c_str()), uid);
  CKrStringW text;
  text.Format(u"%u", static_cast<unsigned>(uid));
  m_strAccount = text.GetString();
  if (m_pListener) m_pListener->OnLoginSuccess(nick.c_str(), uid);
  CloseLoginDlg();
}

BOOL CLoginApp::GetServiceTicket(IPgData* accountData, DWORD* pLength, BYTE** ppTicket) {
  if (!accountData || !pLength || !ppTicket) return FALSE;
  *pLength = 0;
  *ppTicket = nullptr;
  ComPtr<IPgData> info;
  ComPtr<IPgBuffer> ticket;
  if (FAILED(accountData->GetData(u"SSO_Account_ServiceInfo", &info)) ||
      FAILED(info->GetBytes(u"bufServiceTicket", &ticket)) || !ticket)
    return FALSE;
  *pLength = ticket->GetSize();
  *ppTicket = new BYTE[*pLength ? *pLength : 1];
  if (*pLength) memcpy(*ppTicket, ticket->GetData(), *pLength);
  ticket->Clear();
  return TRUE;
}

void CLoginApp::LiveAuthProcess(IPgData* accountData, DWORD account) {
  const char* fn = ORV_FUNCTION;
  DWORD length = 0;
  BYTE* ticket = nullptr;
  if (!GetServiceTicket(accountData, &length, &ticket))
    g_AppLog.Write(LOG_ERROR, "%s: no service ticket for %u", fn, static_cast<unsigned>(account));
  std::vector<BYTE> body = BuildLiveAuthBody(ticket, length);
  if (ticket) {
    OPENSSL_cleanse(ticket, length);
    delete[] ticket;
  }
  int rc = -1;
  RunWhileUiPaints([&] { rc = m_verify.LiveLoginVerify(account, body.data(), static_cast<int>(body.size())); });
  OPENSSL_cleanse(body.data(), body.size());

  CKrStringW miv;
  miv.Format(u"%u", static_cast<unsigned>(account));
  const std::string mivText = miv.ToUtf8();
  std::string report;
  auto grant = [&](int index, const char* format) {
    const int progid = m_verify.GetProgId(index);
    m_nLivePermission = 1;
    m_nLevel = m_verify.GetLevel(index);
    SetUserInfo(miv, static_cast<DWORD>(progid));
    g_AppLog.Write(LOG_TRACE, format, fn, mivText.c_str(), static_cast<unsigned>(progid), m_nLevel);
    report = m_verify.GetThirdIpAnswered() ? "login verify success, Access verify server ip" : "login verify success";
  };
  auto invalid = [](int progid) { return progid == kNoProgId || progid == kNoProgId2; };

  m_nLivePermission = 0;
  m_nAuthUnreachable = 0;
  if (rc == -1) {
    m_nAuthUnreachable = 1;
    g_AppLog.Write(LOG_ERROR, "%s, login verify failed, Acess Cgi failed", fn);
    report = "login acess Cgi  failed";
  } else if (rc == -2) {
    g_AppLog.Write(LOG_ERROR, "%s, login verify failed, parse Cgi ret failed", fn);
    report = "login parse Cgi ret failed";
  } else if (rc != 0) {
    g_AppLog.Write(LOG_ERROR, "%s, login verify failed, have no auth", fn);
    report = "login verify failed";
  } else if (m_verify.GetCount() == 1) {
    if (invalid(m_verify.GetProgId(0))) {
      g_AppLog.Write(LOG_ERROR, "%s, login verify failed, invalid ID = %d", fn, m_verify.GetProgId(0));
      report = "login verify failed";
    } else {
      grant(0, "%s, login verify succeess, miv = %s, usrid=%u, level=%d");
    }
  } else {
    int found = -1;
    for (int i = 0; i < m_verify.GetCount() && found < 0; ++i)
      if (!invalid(m_verify.GetProgId(i))) found = i;
    if (found >= 0) {
      grant(found, "%s, login verify muti channel succeess, miv = %s, usrid=%u, level=%d");
    } else {
      g_AppLog.Write(LOG_ERROR, "%s, login verify muti channel failed, no invalid usrid", fn);
      report = "login verify failed";
    }
  }
  SendUsageReport(REPORT_LIVE_AUTH, report);
}

void CLoginApp::SaveSSOInfoWhenGetSTOK(IPgData* accountData, CKrBSTR name, DWORD account) {
  if (!accountData || !m_pApi) return;
  ComPtr<IPgData> info;
  if (SUCCEEDED(accountData->GetData(u"SSO_Account_ServiceInfo", &info))) {
    DWORD priority = static_cast<DWORD>(PgGetInt(info, u"dwServiceTGTPriority", 0));
    if (priority) m_dwServiceTGTPriority = priority;
  }
  if (m_nRemember) {
    ComPtr<IPgBuffer> credential;
    LONGLONG type = PgGetInt(accountData, u"cSSO_Account_S2SCType", -1);
    if (SUCCEEDED(accountData->GetBytes(u"bufSSO_Account_S2SC", &credential)) && credential && type >= 0) {
      m_pStoredCredential = credential;
      m_nCredType = static_cast<int>(type);
    }
  }
  ComPtr<IPgData> entry = NewOf<IPgData>(m_pApi, &IPassgateApi::CreateData);
  if (!entry) return;
  entry->SetString(u"strAccountValue", std::u16string(name.View()));
  entry->SetInt(u"dwAccoutUid", account);
  entry->SetInt(u"bSavedPwd", m_nRemember);
  if (m_nRemember && m_pStoredCredential) {
    entry->SetInt(u"cSCT", m_nCredType);
    entry->SetBytes(u"pSC", m_pStoredCredential->GetData(), m_pStoredCredential->GetSize());
  }
  g_AppLog.Write(LOG_TRACE, "%s: save count:%s, %u, savepwd=%d", ORV_FUNCTION, Narrow(name.View()).c_str(),
                 static_cast<unsigned>(account), m_nRemember);
  if (!m_pSavedList) m_pSavedList = NewOf<IPgList>(m_pApi, &IPassgateApi::CreateList);
  if (!m_pSavedList) return;
  for (UINT i = m_pSavedList->GetCount(); i-- > 0;) {
    ComPtr<IPgData> e;
    if (SUCCEEDED(m_pSavedList->GetAt(i, &e)) && static_cast<DWORD>(PgGetInt(e, u"dwAccoutUid", 0)) == account)
      m_pSavedList->RemoveAt(i);
  }
  m_pSavedList->InsertAt(0, entry);
  ComPtr<IPgAccountStore> store;
  if (FAILED(m_pApi->OpenAccountStore(m_hAppHandle, m_strAccessKey, &store))) return;
  store->Write(PG_STORE_ACCOUNTS, m_dwServiceWord, m_pSavedList);
  ComPtr<IPgData> priority = NewOf<IPgData>(m_pApi, &IPassgateApi::CreateData);
  if (priority) {
    priority->SetInt(u"dwServiceTGTPriority", m_dwServiceTGTPriority);
    store->Write(PG_STORE_PRIORITY, m_dwServiceWord, priority);
  }
}

void CLoginApp::LoadAccountList() {
  m_accountNames.clear();
  if (!m_pApi) return;
  ComPtr<IPgSession> session = OpenSession();
  ComPtr<IPgAccountStore> store;
  if (!session || FAILED(m_pApi->OpenAccountStore(m_hAppHandle, m_strAccessKey, &store))) return;
  ComPtr<IPgData> priority = NewOf<IPgData>(m_pApi, &IPassgateApi::CreateData);
  if (priority && SUCCEEDED(store->Read(PG_STORE_PRIORITY, m_dwServiceWord, priority)))
    m_dwServiceTGTPriority = static_cast<DWORD>(PgGetInt(priority, u"dwServiceTGTPriority", m_dwServiceTGTPriority));
  ComPtr<IPgList> list = NewOf<IPgList>(m_pApi, &IPassgateApi::CreateList);
  if (!list || FAILED(store->Read(PG_STORE_ACCOUNTS, m_dwServiceWord, list))) return;
  m_pSavedList = list;
  for (UINT i = 0, n = list->GetCount(); i < n; ++i) {
    ComPtr<IPgData> e;
    if (FAILED(list->GetAt(i, &e))) continue;
    std::u16string name = PgGetString(e, u"strAccountValue");
    if (PgGetInt(e, u"dwAccoutUid", 0) != 0 && !name.empty()) m_accountNames.emplace_back(name);
  }
}

int CLoginApp::LoadQuickLoginList() {
  if (!CreateSSOApi()) return 0;
  m_quickList.clear();
  ComPtr<IPgSession> session = OpenSession();
  ComPtr<IPgList> list;
  if (!session || FAILED(session->GetLoggedInElsewhere(&list)) || !list) return 0;
  for (UINT i = 0, n = list->GetCount(); i < n; ++i) {
    ComPtr<IPgData> e;
    if (FAILED(list->GetAt(i, &e))) continue;
    const DWORD maxPriority = static_cast<DWORD>(PgGetInt(e, u"dwMaxTGTPriority", 0xFFFFFFFF));
    const DWORD uid = static_cast<DWORD>(PgGetInt(e, u"dwSSO_Account_dwAccountUid", 0));
    if (maxPriority <= m_dwServiceTGTPriority && uid != 0)
      m_quickList.push_back({CKrStringW(PgGetString(e, u"strSSO_Account_strNickName")), uid});
  }
  return m_quickList.empty() ? 0 : 1;
}

void CLoginApp::SetAuthServerPort(short port) { m_verify.SetPort(static_cast<WORD>(port)); }
void CLoginApp::SetAuthServerDomain(std::string host) { m_verify.SetDomain(host); }
void CLoginApp::SetAuthServerBkDomain(std::string host) { m_verify.SetBkDomain(host); }
void CLoginApp::SetAuthServerThirdIp(std::string host) { m_verify.SetThirdIp(host); }
