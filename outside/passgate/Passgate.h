// libPassgate.so: single sign-on for the platform account. The client logs in over JSON to the
// sign-on service (https, or http to a loopback address), keeps the saved accounts and their
// stored credentials (server tokens, never a password or its digest) in a private 0600 file, and
// reports outcomes as numbered notifications through the caller's dispatcher.
#pragma once
#include <functional>
#include <string>

#include "platform/com/com.h"

// {7C524CF2-2DF1-4071-9581-A3568BB0E055}
inline constexpr CLSID CLSID_PassgateApi =
    MakeGuid(0x7C524CF2, 0x2DF1, 0x4071, 0x95, 0x81, 0xA3, 0x56, 0x8B, 0xB0, 0xE0, 0x55);
// {5075F70B-ADF6-44FB-A374-8D75AF4EDECB}
inline constexpr IID IID_IPassgateApi =
    MakeGuid(0x5075F70B, 0xADF6, 0x44FB, 0xA3, 0x74, 0x8D, 0x75, 0xAF, 0x4E, 0xDE, 0xCB);
// {1F0B6A3E-52C4-4B7D-9E21-6A8C3D0F4E57}
inline constexpr IID IID_IPgData = MakeGuid(0x1F0B6A3E, 0x52C4, 0x4B7D, 0x9E, 0x21, 0x6A, 0x8C, 0x3D, 0x0F, 0x4E, 0x57);
// {8A4D2C71-0E9B-4F36-B5A8-71C2E93D6B04}
inline constexpr IID IID_IPgBuffer = MakeGuid(0x8A4D2C71, 0x0E9B, 0x4F36, 0xB5, 0xA8, 0x71, 0xC2, 0xE9, 0x3D, 0x6B, 0x04);
// {C63E9F15-7A28-4D0B-8C4E-2B95F1A07D38}
inline constexpr IID IID_IPgList = MakeGuid(0xC63E9F15, 0x7A28, 0x4D0B, 0x8C, 0x4E, 0x2B, 0x95, 0xF1, 0xA0, 0x7D, 0x38);
// {4B87D0E2-3C61-4A9F-A2D7-0E5B8C13F96A}
inline constexpr IID IID_IPgSession =
    MakeGuid(0x4B87D0E2, 0x3C61, 0x4A9F, 0xA2, 0xD7, 0x0E, 0x5B, 0x8C, 0x13, 0xF9, 0x6A);
// {E2A05C93-9B4F-4E18-86D3-5F0C7A2B1E49}
inline constexpr IID IID_IPgAccountStore =
    MakeGuid(0xE2A05C93, 0x9B4F, 0x4E18, 0x86, 0xD3, 0x5F, 0x0C, 0x7A, 0x2B, 0x1E, 0x49);

// Notification commands.
enum : DWORD {
  PG_NOTIFY_LOGIN_RESULT = 6528,     // the outcome of a login
  PG_NOTIFY_VERIFY_PIC = 6529,       // a verification picture waits for its code
  PG_NOTIFY_LOGGED_OUT = 6530,       // a logout went through
};

// Credential types.
enum : BYTE {
  PG_CRED_PASSWORD = 2,  // a buffer holding the 16-byte MD5 digest of the password
  PG_CRED_TOKEN = 3,     // a stored credential (a buffer holding the service's token)
  PG_CRED_SESSION = 4,   // none: the session of an account logged in elsewhere
};

// Account-store kinds.
enum : DWORD { PG_STORE_PRIORITY = 2, PG_STORE_ACCOUNTS = 3 };

// Error types of a failed login ("nSSO_Result_nErrorType").
enum : int { PG_ERR_NETWORK = 1, PG_ERR_CANCELLED = 2, PG_ERR_REFUSED = 3 };

// The service priority a fresh store answers.
constexpr DWORD kPgDefaultPriority = 1;

// Extra value of the client's header data: the sign-on service's base URL.
inline constexpr const WCHAR* kPgServerUrlKey = u"strSSO_Init_strServerUrl";

struct IPgBuffer;
struct IPgList;

// Values by name (names compare exactly): integers, texts, bytes, nested data and lists.
// Getters of objects hand out copies with one reference. Thread-safe.
struct IPgData : IUnknown {
  virtual HRESULT SetInt(const WCHAR* name, LONGLONG value) = 0;
  // E_FAIL when missing or not an integer.
  virtual HRESULT GetInt(const WCHAR* name, LONGLONG* value) = 0;
  virtual HRESULT SetString(const WCHAR* name, const std::u16string& value) = 0;
  virtual HRESULT GetString(const WCHAR* name, std::u16string* value) = 0;
  virtual HRESULT SetBytes(const WCHAR* name, const BYTE* data, UINT size) = 0;
  virtual HRESULT GetBytes(const WCHAR* name, IPgBuffer** out) = 0;
  virtual HRESULT SetData(const WCHAR* name, IPgData* value) = 0;
  virtual HRESULT GetData(const WCHAR* name, IPgData** out) = 0;
  virtual HRESULT SetList(const WCHAR* name, IPgList* value) = 0;
  virtual HRESULT GetList(const WCHAR* name, IPgList** out) = 0;
  virtual BOOL Has(const WCHAR* name) = 0;
  virtual HRESULT Remove(const WCHAR* name) = 0;
  // Wipes every byte value, then forgets everything.
  virtual void Clear() = 0;
  // The whole object as bytes, and back (replacing the content); E_FAIL on bytes that are no
  // data object.
  virtual HRESULT SaveTo(IPgBuffer* out) = 0;
  virtual HRESULT LoadFrom(const BYTE* data, UINT size) = 0;
};

// Bytes; cleared and released buffers are wiped. GetData stays valid until the next change.
struct IPgBuffer : IUnknown {
  virtual HRESULT SetData(const BYTE* data, UINT size) = 0;
  virtual const BYTE* GetData() = 0;
  virtual UINT GetSize() = 0;
  virtual void Clear() = 0;
};

// An ordered list of data objects (account entries).
struct IPgList : IUnknown {
  virtual UINT GetCount() = 0;
  // The entry itself (not a copy), with a reference.
  virtual HRESULT GetAt(UINT index, IPgData** out) = 0;
  // index >= count appends.
  virtual HRESULT InsertAt(UINT index, IPgData* entry) = 0;
  virtual HRESULT RemoveAt(UINT index) = 0;
  virtual void Clear() = 0;
};

// A session of the client: logins, logout, verification codes, accounts logged in elsewhere.
struct IPgSession : IUnknown {
  // Starts a login on a worker: >= 0 when started (the outcome arrives as 6528, possibly after
  // a 6529), < 0 when it cannot start (bad handle or key, no credential, another login running).
  // credential: an IPgBuffer (types 2 and 3) or null (type 4). options: "dataSpecifyLoginData"
  // holding "bRememberPwdLogin", or null.
  virtual LONG Login(DWORD appHandle, const WCHAR* accessKey, DWORD serviceWord, const WCHAR* account, BYTE credType,
                     IUnknown* credential, IPgData* options) = 0;
  // Ends the session of accountText (its account number in decimal) at the service; >= 0 when
  // logged out. Blocks for at most the request's time-out.
  virtual LONG Logout(DWORD appHandle, const WCHAR* accessKey, const WCHAR* accountText) = 0;
  // Goes on with the login waiting for a verification code; an empty code cancels it (6528 with
  // error type 2). < 0 when no login of that account waits.
  virtual LONG SubmitVerifyCode(DWORD appHandle, const WCHAR* accessKey, DWORD account, const WCHAR* code,
                                HWND parent, DWORD reserved) = 0;
  // The accounts logged in through the sign-on service by any client of this user, one entry
  // each: "cSSO_Account_cAccountType", "dwMaxTGTPriority", "dwSSO_Account_dwAccountUid",
  // "strSSO_Account_strNickName", "SSO_Account_AccountValueList" and "SSO_Account_TGTInfoList".
  virtual HRESULT GetLoggedInElsewhere(IPgList** out) = 0;
  // Asks again for the login waiting for a verification code, without its verification key:
  // the service answers with a new key and picture (6529 again). < 0 when no login of that
  // account waits.
  virtual LONG RefreshVerifyPic(DWORD appHandle, const WCHAR* accessKey, DWORD account) = 0;
};

// The saved accounts (kind 3, an IPgList) and the priority data (kind 2, an IPgData with
// "dwServiceTGTPriority") of one service word, in a 0600 file of the user's config folder.
struct IPgAccountStore : IUnknown {
  // Fills target (emptied first).
  virtual HRESULT Read(DWORD kind, DWORD serviceWord, IUnknown* target) = 0;
  virtual HRESULT Write(DWORD kind, DWORD serviceWord, IUnknown* source) = 0;
};

// A value of data, or def / empty when missing or of another kind.
inline LONGLONG PgGetInt(IPgData* data, const WCHAR* name, LONGLONG def) {
  LONGLONG v = 0;
  return data && SUCCEEDED(data->GetInt(name, &v)) ? v : def;
}
inline std::u16string PgGetString(IPgData* data, const WCHAR* name) {
  std::u16string s;
  if (data) data->GetString(name, &s);
  return s;
}

// Receiver of the notifications; called only through the dispatcher.
struct IPassgateNotify {
  virtual void OnPassgateNotify(DWORD command, const BYTE* data, UINT size) = 0;
};
// Runs a call on the receiver's thread (queued, never inline from a worker).
using PassgatePostFn = std::function<void(std::function<void()>)>;

struct IPassgateApi : IUnknown {
  // 0 on success; both values must be 0.
  virtual HRESULT Initialize(DWORD reserved1, DWORD reserved2) = 0;
  virtual HRESULT CreateData(IPgData** out) = 0;
  virtual HRESULT CreateBuffer(IPgBuffer** out) = 0;
  virtual HRESULT CreateList(IPgList** out) = 0;
  // Registers the client. header: the six header values and kPgServerUrlKey. *result gets
  // "dwSSO_Init_hAppHandle" and "strSSO_Init_strAccessKey". Notifications go to notify through
  // post until the object is destroyed.
  virtual HRESULT InitClient(DWORD processId, const WCHAR* clientName, IPassgateNotify* notify, PassgatePostFn post,
                             DWORD serviceNumber, IPgData* header, IPgData** result) = 0;
  virtual HRESULT OpenSession(DWORD appHandle, const WCHAR* accessKey, IPgSession** out) = 0;
  virtual HRESULT OpenAccountStore(DWORD appHandle, const WCHAR* accessKey, IPgAccountStore** out) = 0;
};
