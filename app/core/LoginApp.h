// The login controller: logs the user in through the sign-on component (libPassgate.so), keeps
// the saved accounts and their stored credentials there, and after a login asks the live
// authorisation whether the account may broadcast and on which channel. Everything runs on the
// UI thread: the component's notifications are posted there, the dialogs are modal, and the
// authorisation runs on a worker for at most 3 s per host while the UI thread keeps painting
// (user input waits).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/LiveLoginVerify.h"
#include "engine/AdminRecords.h"
#include "outside/brisk/KrString.h"
#include "outside/passgate/Passgate.h"

constexpr UINT WM_LOGIN_SUCCESS = 3024;
constexpr UINT WM_LOGOUT_SUCCESS = 3025;

// Notification commands taken by OnCopyData.
enum : DWORD {
  CMD_COPYDATA_NOTIFY_LOGIN_RESULT = 6528,
  CMD_COPYDATA_NOTIFY_CHECK_PIC_WAIT_INPUT = 6529,
  CMD_COPYDATA_NOTIFY_6530 = 6530,
  CMD_COPYDATA_NOTIFY_6532 = 6532,
  CMD_COPYDATA_NOTIFY_6534 = 6534,
  CMD_COPYDATA_NOTIFY_6536 = 6536,
};

struct COPYDATASTRUCT {
  uintptr_t dwData;  // command
  DWORD cbData;
  const void* lpData;
};

// Values passed to the component.
inline constexpr const WCHAR* kSSOLibraryName = u"Passgate.dll";
inline constexpr const WCHAR* kSSOClientName = u"SSO_OrvLive";
constexpr DWORD kSSOServiceNumber = 8006;
constexpr DWORD kSSOServiceWord = 0x5000101;
constexpr BYTE kCredTypePassword = 2;
constexpr BYTE kCredTypeQuick = 4;
// Shown in the password dialog for a saved account with a stored credential.
inline constexpr const WCHAR* kMaskedPassword = u"*********";
// The password's bytes that go into the digest.
constexpr size_t kPasswordDigestBytes = 16;

// The main window's side of messages 3024 (WM_LOGIN_SUCCESS) and 3025 (WM_LOGOUT_SUCCESS),
// called synchronously on the UI thread. nick is valid only during the call.
struct ILoginListener {
  virtual void OnLoginSuccess(const WCHAR* nick, DWORD account) = 0;
  virtual void OnLogoutSuccess() = 0;

 protected:
  ~ILoginListener() = default;
};

struct QUICK_LOGIN_INFO {
  CKrStringW nick;
  DWORD account = 0;
};

class CLoginApp;

// What the verification-code frame ended with.
enum : int { VERIFY_CODE_ENTERED = 0, VERIFY_CANCELLED = 1, VERIFY_NEW_PICTURE = 2 };

// The login dialogs (the user interface implements them). The Show calls are modal: they
// return when the dialog closes and run the UI thread's events meanwhile.
struct ILoginView {
  // The password dialog; it calls GetSavedAccountInfo / LoginWithPassword.
  virtual void ShowLoginDlg(CLoginApp& app) = 0;
  // The quick-login dialog over the candidates; it calls QuickLogin or opens the password dialog.
  virtual void ShowLoginOnlineDlg(CLoginApp& app, const std::vector<QUICK_LOGIN_INFO>& candidates) = 0;
  // The verification-code frame over the open dialog, with the picture (possibly unreadable):
  // VERIFY_CODE_ENTERED with the typed code, VERIFY_CANCELLED, or VERIFY_NEW_PICTURE when the
  // user asked for another picture.
  virtual int ShowValidateCode(const BYTE* picture, UINT size, CKrStringW* code) = 0;
  // An error text in the password dialog.
  virtual void ShowLoginError(const CKrStringW& text) = 0;
  virtual void CloseLoginDlg() = 0;
  virtual void MessageBox(const CKrStringW& text, const CKrStringW& title) = 0;

 protected:
  ~ILoginView() = default;
};

class CLoginApp : private IPassgateNotify {
 public:
  enum { LOGIN_DLG_NONE = 0, LOGIN_DLG_QUICK = 1, LOGIN_DLG_PASSWORD = 2 };
  enum { LOGIN_MODE_NONE = 0, LOGIN_MODE_QUICK = 1, LOGIN_MODE_PASSWORD = 2, LOGIN_MODE_SAVED = 3 };

  CLoginApp();
  ~CLoginApp();
  CLoginApp(const CLoginApp&) = delete;
  CLoginApp& operator=(const CLoginApp&) = delete;

  // ---- wiring by the main window ----
  void SetMainWnd(HWND hWnd);
  void SetListener(ILoginListener* listener);
  void SetView(ILoginView* view);
  // The main window's settings: USERINFO's account text and StreamID are written here.
  void SetLiveRecordSetting(LIVERECORDSETTING* setting);
  // The component's file (default: libPassgate.so in the program folder).
  void SetSSOLibraryPath(const std::string& path);
  // Creates the component's object and loads the saved accounts.
  void Init();

  // ---- login ----
  void StartLogin();
  BOOL LoginWithPassword(CKrBSTR account, CKrBSTR password);
  BOOL QuickLogin(CKrBSTR account);
  void AutoLoginWithSavedPwd();
  BOOL LoginWithSavedCredential(CKrBSTR account);
  BOOL GetSavedAccountInfo(CKrBSTR account, BOOL* pbSaved, CKrStringW* pPassword);
  BOOL IsAccountSaved(DWORD account);
  void DeleteAccount(CKrBSTR account);
  void ResetCredentialType();
  void Logout();
  void CloseLoginDlg();
  void ShowLoginDlg();
  void ShowLoginOnlineDlg();
  // The component's notifications; always 0.
  LRESULT OnCopyData(HWND hWnd, const COPYDATASTRUCT* pCopyData);

  // ---- live authorisation hosts (from the server configuration) ----
  void SetAuthServerPort(short port);
  void SetAuthServerDomain(std::string host);
  void SetAuthServerBkDomain(std::string host);
  void SetAuthServerThirdIp(std::string host);

  void LiveAuthProcess(IPgData* accountData, DWORD account);
  void SaveSSOInfoWhenGetSTOK(IPgData* accountData, CKrBSTR name, DWORD account);
  // The service ticket's bytes in a new[] buffer that the caller deletes (and wipes).
  BOOL GetServiceTicket(IPgData* accountData, DWORD* pLength, BYTE** ppTicket);
  void LoadAccountList();
  int LoadQuickLoginList();

  // ---- state ----
  BOOL SetRememberFlag(int remember);
  // The password dialog's "log in automatically"; the main window reads it after 3024.
  BOOL SetAutoLoginFlag(int autoLogin);
  int GetRememberFlag() const { return m_nRemember; }
  int GetAutoLoginFlag() const { return m_nAutoLogin; }
  int GetLoginMode() const { return m_nLoginMode; }
  int GetLivePermission() const { return m_nLivePermission; }
  int GetAuthUnreachable() const { return m_nAuthUnreachable; }
  int GetLevel() const { return m_nLevel; }
  int GetCredentialType() const { return m_nCredType; }
  const CKrBSTR& GetAccountText() const { return m_strAccount; }
  int GetLoginDlgKind() const { return m_nLoginDlgKind; }
  bool HasApi() const { return m_pApi != nullptr; }
  const std::vector<CKrStringW>& GetAccountNames() const { return m_accountNames; }
  const std::vector<QUICK_LOGIN_INFO>& GetQuickLoginList() const { return m_quickList; }
  CLiveLoginVerify& GetLiveLoginVerify() { return m_verify; }

 private:
  void OnPassgateNotify(DWORD command, const BYTE* data, UINT size) override;
  BOOL CreateSSOApi();
  ComPtr<IPgSession> OpenSession();
  void OnLoginResult(IPgData* data);
  void OnVerifyPicture(IPgData* data);
  void SetUserInfo(const CKrStringW& miv, DWORD streamId);

  // Fields in the documented order.
  int m_nCredType = kCredTypePassword;
  DWORD m_hAppHandle = 0;
  CKrBSTR m_strAccessKey;
  CKrBSTR m_strAccount;
  ComPtr<IPassgateApi> m_pApi;
  HWND m_hMainWnd = 0;
  ILoginView* m_pView = nullptr;
  int m_nLoginDlgKind = LOGIN_DLG_NONE;
  DWORD m_dwServiceWord = kSSOServiceWord;
  DWORD m_dwServiceTGTPriority = 0;
  ComPtr<IPgList> m_pSavedList;
  ComPtr<IPgBuffer> m_pStoredCredential;
  std::vector<CKrStringW> m_accountNames;
  std::vector<QUICK_LOGIN_INFO> m_quickList;
  int m_nRemember = 0;
  int m_nAutoLogin = 0;
  int m_nLoginMode = LOGIN_MODE_NONE;
  int m_nLivePermission = 0;
  int m_nAuthUnreachable = 0;
  int m_nLevel = -1;
  CLiveLoginVerify m_verify;

  ILoginListener* m_pListener = nullptr;
  LIVERECORDSETTING* m_pSetting = nullptr;
  std::string m_libraryPath;
};
