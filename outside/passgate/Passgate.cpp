// The sign-on client: API object, sessions, account store, and the login worker.
#include "outside/passgate/Passgate.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "outside/passgate/PgObjects.h"
#include "platform/crypto/digest.h"
#include "platform/json/json_read.h"
#include "platform/net/http/http.h"
#include "platform/win/profile.h"
#include "platform/win/sync.h"
#include "platform/win/text.h"

using namespace passgate;
using platform::json::Member;
using platform::json::Text;

namespace {

constexpr long kConnectTimeoutMs = 5000;
constexpr long kRequestTimeoutMs = 10000;
constexpr size_t kMaxAnswer = 1u << 20;
constexpr size_t kMaxFile = 4u << 20;
constexpr int kLockAttempts = 500;  // 10 ms each
// Login results of the service.
constexpr int kResultOk = 0;
constexpr int kResultVerify = 10;
constexpr int kResultNoSession = 1;  // logout

std::string Utf8(const std::u16string& s) { return platform::Utf16ToUtf8(s); }
std::u16string Wide(const std::string& s) { return platform::Utf8ToUtf16(s); }

std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) return std::string();
  return platform::crypto::HexLower(raw.data(), raw.size());
}

// https anywhere; http only to a loopback address.
bool IsAllowedServerUrl(const std::string& url) {
  std::string rest;
  if (url.rfind("https://", 0) == 0) {
    rest = url.substr(8);
    return !rest.empty() && rest[0] != '/';
  }
  if (url.rfind("http://", 0) != 0) return false;
  rest = url.substr(7);
  std::string host = rest.substr(0, rest.find('/'));
  if (host.find('@') != std::string::npos) return false;
  if (host.rfind("[::1]", 0) == 0) return host.size() == 5 || host[5] == ':';
  host = host.substr(0, host.find(':'));
  if (host == "localhost") return true;
  unsigned a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  return sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 && c < 256 && d < 256;
}


// A file of ours: regular, owned by us, no link followed, capped.
bool ReadPrivateFile(const std::string& path, std::string* out) {
  out->clear();
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && size_t(st.st_size) <= kMaxFile;
  if (ok) {
    out->resize(size_t(st.st_size));
    ok = read(fd, out->data(), out->size()) == st.st_size;
  }
  close(fd);
  if (!ok) Wipe(*out);
  return ok;
}

Json::Value ParseJson(const std::string& text) {
  Json::Value root;
  if (!platform::json::Parse(text, &root)) return Json::Value();
  return root;
}

std::string WriteJson(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return Json::writeString(w, v);
}

// One of the component's JSON files, read and written under an exclusive lock of the folder.
class LockedJsonFile {
 public:
  LockedJsonFile(const std::string& dir, const char* name) : m_path(dir.empty() ? std::string() : dir + name) {
    if (m_path.empty()) return;
    m_lockFd = open((dir + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Another client holds the lock only for one read-modify-write: wait a bounded time.
    for (int i = 0; m_lockFd >= 0 && flock(m_lockFd, LOCK_EX | LOCK_NB) != 0; ++i) {
      if (i == kLockAttempts) {
        close(m_lockFd);
        m_lockFd = -1;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  ~LockedJsonFile() {
    if (m_lockFd >= 0) close(m_lockFd);
  }
  bool ok() const { return m_lockFd >= 0; }
  Json::Value Read() {
    std::string text;
    if (!ok() || !ReadPrivateFile(m_path, &text) || text.empty()) return Json::Value(Json::objectValue);
    Json::Value v = ParseJson(text);
    Wipe(text);
    return v.isObject() ? v : Json::Value(Json::objectValue);
  }
  bool Write(const Json::Value& v) {
    if (!ok()) return false;
    std::string text = WriteJson(v);
    bool done = platform::WriteFileAtomic(m_path, text, 0600);
    Wipe(text);
    return done;
  }

 private:
  std::string m_path;
  int m_lockFd = -1;
};

// What a login sends; its body is wiped when it goes.
struct LoginRequest {
  std::u16string account;
  Json::Value body;
  bool remember = false;
  void Forget() { Wipe(body); }
};

struct Client {
  std::mutex lock;
  DWORD appHandle = 0;
  std::string accessKey;
  std::string serverUrl;
  std::string clientName;
  DWORD serviceNumber = 0;
  std::string dir;
  IPassgateNotify* notify = nullptr;  // cleared when the API object goes
  PassgatePostFn post;
  std::atomic<bool> abort{false};
  std::thread worker;
  std::atomic<bool> busy{false};
  // A login waiting for its verification code.
  bool pending = false;
  DWORD pendingUid = 0;
  std::string pendingKey;
  LoginRequest pendingRequest;

  ~Client() {
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id())
      worker.detach();
    else
      worker.join();
  }

  bool Registered(DWORD app, const WCHAR* key) {
    std::lock_guard<std::mutex> g(lock);
    return appHandle != 0 && key && app == appHandle && Utf8(key) == accessKey;
  }

  // Hands the notification to the receiver's thread.
  void Notify(const std::shared_ptr<Client>& self, DWORD command, IPgData* data) {
    std::string bytes;
    {
      ComPtr<IPgBuffer> buf = ComPtr<IPgBuffer>::Attach(NewBuffer());
      data->SaveTo(buf);
      bytes.assign(reinterpret_cast<const char*>(buf->GetData()), buf->GetSize());
    }
    PassgatePostFn p;
    {
      std::lock_guard<std::mutex> g(lock);
      p = post;
    }
    if (!p) {
      Wipe(bytes);
      return;
    }
    auto shared = std::make_shared<std::string>(std::move(bytes));
    p([self, command, shared] {
      IPassgateNotify* target;
      {
        std::lock_guard<std::mutex> g(self->lock);
        target = self->notify;
      }
      if (target)
        target->OnPassgateNotify(command, reinterpret_cast<const BYTE*>(shared->data()), static_cast<UINT>(shared->size()));
      Wipe(*shared);
    });
  }

  // POST of a JSON body to the service; the parsed answer, or null with *failed set.
  Json::Value Call(const char* path, const Json::Value& body, long* failure) {
    std::string url;
    {
      std::lock_guard<std::mutex> g(lock);
      url = serverUrl;
    }
    while (!url.empty() && url.back() == '/') url.pop_back();
    platform::http::Options o;
    o.connectTimeoutMs = kConnectTimeoutMs;
    o.timeoutMs = kRequestTimeoutMs;
    o.maxBody = kMaxAnswer;
    o.followRedirects = false;  // credentials are never sent on to another address
    o.abortFlag = &abort;
    std::string text = WriteJson(body);
    platform::http::Response r = platform::http::Post(url + path, text, o, "application/json");
    Wipe(text);
    Json::Value answer;
    if (r.ok() && r.httpCode == 200) answer = ParseJson(r.body);
    Wipe(r.body);
    if (!answer.isObject() || !answer["result"].isInt()) {
      *failure = r.ok() ? r.httpCode : -1;
      return Json::Value();
    }
    return answer;
  }

  // Accounts logged in through the service on this machine (per user).
  Json::Value ReadSessions() { return LockedJsonFile(dir, "sessions.json").Read(); }
  void PutSession(DWORD uid, const Json::Value* entry) {
    LockedJsonFile f(dir, "sessions.json");
    Json::Value all = f.Read();
    WipeOnExit wipeAll(all);
    if (entry)
      all[std::to_string(uid)] = *entry;
    else
      all.removeMember(std::to_string(uid));
    f.Write(all);
  }
};

ComPtr<IPgData> FailureData(const std::u16string& account, DWORD serviceNumber, int errorType, long code) {
  ComPtr<IPgData> d = ComPtr<IPgData>::Attach(NewData());
  d->SetString(u"strSSO_In_Params_strInAccountValue", account);
  d->SetInt(u"dwSSO_In_Params_dwInServiceID", serviceNumber);
  d->SetInt(u"bSSO_Result_bSucceed", 0);
  d->SetInt(u"nSSO_Result_nErrorType", errorType);
  d->SetInt(u"dwErrorCode", static_cast<DWORD>(code));
  return d;
}

struct Outcome {
  DWORD command = 0;
  ComPtr<IPgData> data;
};

// The login exchange, on the worker: one request; the notification of its outcome.
Outcome RunLogin(const std::shared_ptr<Client>& c, LoginRequest req) {
  long failure = 0;
  Json::Value a = c->Call("/sso/login", req.body, &failure);
  WipeOnExit wipeAnswer(a);  // the answer carries the session, token and ticket
  DWORD service;
  {
    std::lock_guard<std::mutex> g(c->lock);
    service = c->serviceNumber;
  }
  if (a.isNull()) {
    req.Forget();
    if (c->abort) return {};
    return {PG_NOTIFY_LOGIN_RESULT, FailureData(req.account, service, PG_ERR_NETWORK, failure)};
  }
  int result = a["result"].asInt();
  DWORD uid = a["uid"].isUInt() ? a["uid"].asUInt() : 0;
  if (result == kResultVerify) {
    std::string pic;
    if (!Base64Decode(Text(a["verify_pic"]), &pic)) pic.clear();
    {
      std::lock_guard<std::mutex> g(c->lock);
      c->pendingRequest.Forget();
      c->pending = true;
      c->pendingUid = uid;
      c->pendingKey = Text(a["verify_key"]);
      c->pendingRequest = req;
    }
    ComPtr<IPgData> d = ComPtr<IPgData>::Attach(NewData());
    d->SetString(u"strSSO_In_Params_strInAccountValue", req.account);
    d->SetInt(u"dwSSO_Account_dwAccountUid", uid);
    d->SetInt(u"dwSSO_In_Params_dwInServiceID", service);
    d->SetBytes(u"bufVerifyPic", reinterpret_cast<const BYTE*>(pic.data()), static_cast<UINT>(pic.size()));
    req.Forget();
    return {PG_NOTIFY_VERIFY_PIC, d};
  }
  if (result != kResultOk || uid == 0) {
    req.Forget();
    return {PG_NOTIFY_LOGIN_RESULT, FailureData(req.account, service, PG_ERR_REFUSED, result)};
  }
  std::string ticket, token = Text(a["token"]);
  Base64Decode(Text(a["ticket"]), &ticket);
  DWORD priority = a["priority"].isUInt() ? a["priority"].asUInt() : kPgDefaultPriority;
  std::u16string nick = Wide(Text(a["nick"]));

  Json::Value session(Json::objectValue);
  session["uid"] = uid;
  session["account"] = Text(a["account"]);
  session["nick"] = Text(a["nick"]);
  session["priority"] = priority;
  session["service"] = service;
  session["session"] = Text(a["session"]);
  c->PutSession(uid, &session);
  Wipe(session);

  ComPtr<IPgData> d = ComPtr<IPgData>::Attach(NewData());
  d->SetString(u"strSSO_In_Params_strInAccountValue", req.account);
  d->SetInt(u"dwSSO_Account_dwAccountUid", uid);
  d->SetInt(u"dwSSO_In_Params_dwInServiceID", service);
  d->SetString(u"strSSO_Account_strNickName", nick);
  d->SetInt(u"bSSO_Result_bSucceed", 1);
  ComPtr<IPgData> info = ComPtr<IPgData>::Attach(NewData());
  info->SetBytes(u"bufServiceTicket", reinterpret_cast<const BYTE*>(ticket.data()), static_cast<UINT>(ticket.size()));
  info->SetInt(u"dwServiceTGTPriority", priority);
  d->SetData(u"SSO_Account_ServiceInfo", info);
  if (req.remember && !token.empty()) {
    d->SetBytes(u"bufSSO_Account_S2SC", reinterpret_cast<const BYTE*>(token.data()), static_cast<UINT>(token.size()));
    d->SetInt(u"cSSO_Account_S2SCType", PG_CRED_TOKEN);
  }
  Wipe(ticket);
  Wipe(token);
  req.Forget();
  return {PG_NOTIFY_LOGIN_RESULT, d};
}

void StartWorker(const std::shared_ptr<Client>& c, LoginRequest req) {
  if (c->worker.joinable()) c->worker.join();
  c->busy = true;
  c->worker = std::thread([c, r = std::move(req)]() mutable {
    Outcome out = RunLogin(c, std::move(r));
    // Free before the receiver hears of it: it may go on at once (a verification code).
    c->busy = false;
    if (out.data) c->Notify(c, out.command, out.data);
  });
}

class CPgSession : public CUnknown, public IPgSession {
 public:
  explicit CPgSession(std::shared_ptr<Client> c) : m_c(std::move(c)) {}
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IPgSession) return GetInterface(static_cast<IPgSession*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  LONG Login(DWORD appHandle, const WCHAR* accessKey, DWORD serviceWord, const WCHAR* account, BYTE credType,
             IUnknown* credential, IPgData* options) override {
    if (!m_c->Registered(appHandle, accessKey) || !account || !account[0]) return -1;
    if (m_c->busy) return -2;
    LoginRequest req;
    req.account = account;
    req.body["account"] = Utf8(req.account);
    req.body["client"] = m_c->clientName;
    req.body["service"] = m_c->serviceNumber;
    if (options) {
      ComPtr<IPgData> spec;
      if (SUCCEEDED(options->GetData(u"dataSpecifyLoginData", &spec)))
        req.remember = PgGetInt(spec, u"bRememberPwdLogin", 0) != 0;
    }
    req.body["remember"] = req.remember;
    ComPtr<IPgBuffer> buf;
    if (credential) credential->QueryInterface(IID_IPgBuffer, buf.ReleaseAndGetVoid());
    if (credType == PG_CRED_PASSWORD) {
      if (!buf || buf->GetSize() != 16) return -3;
      req.body["digest"] = platform::crypto::HexLower(buf->GetData(), 16);
    } else if (credType == PG_CRED_TOKEN) {
      if (!buf || buf->GetSize() == 0) return -3;
      req.body["token"] = std::string(reinterpret_cast<const char*>(buf->GetData()), buf->GetSize());
    } else if (credType == PG_CRED_SESSION) {
      std::string session = FindSession(req.account);
      if (session.empty()) return -3;
      req.body["session"] = session;
      Wipe(session);
    } else {
      return -3;
    }
    {
      std::lock_guard<std::mutex> g(m_c->lock);
      m_c->pending = false;
      m_c->pendingRequest.Forget();
    }
    StartWorker(m_c, std::move(req));
    return 0;
  }

  LONG Logout(DWORD appHandle, const WCHAR* accessKey, const WCHAR* accountText) override {
    if (!m_c->Registered(appHandle, accessKey) || !accountText) return -1;
    DWORD uid = 0;
    std::string text = Utf8(accountText);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), uid);
    if (ec != std::errc() || end != text.data() + text.size() || uid == 0) return -1;
    Json::Value sessions = m_c->ReadSessions();
    WipeOnExit wipeSessions(sessions);
    Json::Value req;
    WipeOnExit wipeReq(req);
    req["uid"] = uid;
    req["session"] = Text(Member(Member(sessions, std::to_string(uid).c_str()), "session"));
    long failure = 0;
    Json::Value a = m_c->Call("/sso/logout", req, &failure);
    // A session the service no longer has is logged out as well.
    if (a.isNull() || (a["result"].asInt() != kResultOk && a["result"].asInt() != kResultNoSession)) return -1;
    m_c->PutSession(uid, nullptr);
    ComPtr<IPgData> d = ComPtr<IPgData>::Attach(NewData());
    d->SetInt(u"dwSSO_Account_dwAccountUid", uid);
    m_c->Notify(m_c, PG_NOTIFY_LOGGED_OUT, d);
    return 0;
  }

  LONG SubmitVerifyCode(DWORD appHandle, const WCHAR* accessKey, DWORD account, const WCHAR* code, HWND, DWORD) override {
    if (!m_c->Registered(appHandle, accessKey) || m_c->busy) return -1;
    LoginRequest req;
    {
      std::lock_guard<std::mutex> g(m_c->lock);
      if (!m_c->pending || m_c->pendingUid != account) return -1;
      req = m_c->pendingRequest;
      req.body["verify_key"] = m_c->pendingKey;
      m_c->pendingRequest.Forget();
      m_c->pending = false;
    }
    if (!code || !code[0]) {
      m_c->Notify(m_c, PG_NOTIFY_LOGIN_RESULT, FailureData(req.account, m_c->serviceNumber, PG_ERR_CANCELLED, 0));
      req.Forget();
      return 0;
    }
    req.body["verify_code"] = Utf8(code);
    StartWorker(m_c, std::move(req));
    return 0;
  }

  LONG RefreshVerifyPic(DWORD appHandle, const WCHAR* accessKey, DWORD account) override {
    if (!m_c->Registered(appHandle, accessKey) || m_c->busy) return -1;
    LoginRequest req;
    {
      std::lock_guard<std::mutex> g(m_c->lock);
      if (!m_c->pending || m_c->pendingUid != account) return -1;
      req = m_c->pendingRequest;
      req.body.removeMember("verify_key");
      req.body.removeMember("verify_code");
      m_c->pendingRequest.Forget();
      m_c->pending = false;
    }
    StartWorker(m_c, std::move(req));
    return 0;
  }

  HRESULT GetLoggedInElsewhere(IPgList** out) override {
    if (!out) return E_POINTER;
    *out = NewList();
    Json::Value sessions = m_c->ReadSessions();
    WipeOnExit wipeSessions(sessions);
    for (const auto& key : sessions.getMemberNames()) {
      const Json::Value& s = sessions[key];
      if (!s.isObject() || !s["uid"].isUInt() || Text(s["session"]).empty()) continue;
      ComPtr<IPgData> e = ComPtr<IPgData>::Attach(NewData());
      e->SetInt(u"cSSO_Account_cAccountType", 1);
      e->SetInt(u"dwMaxTGTPriority", s["priority"].isUInt() ? s["priority"].asUInt() : kPgDefaultPriority);
      e->SetInt(u"dwSSO_Account_dwAccountUid", s["uid"].asUInt());
      e->SetString(u"strSSO_Account_strNickName", Wide(Text(s["nick"])));
      ComPtr<IPgList> names = ComPtr<IPgList>::Attach(NewList());
      ComPtr<IPgData> name = ComPtr<IPgData>::Attach(NewData());
      name->SetString(u"strAccountValue", Wide(Text(s["account"])));
      names->InsertAt(0, name);
      e->SetList(u"SSO_Account_AccountValueList", names);
      ComPtr<IPgList> tgts = ComPtr<IPgList>::Attach(NewList());
      ComPtr<IPgData> tgt = ComPtr<IPgData>::Attach(NewData());
      tgt->SetInt(u"dwTGTServiceID", s["service"].isUInt() ? s["service"].asUInt() : 0);
      tgts->InsertAt(0, tgt);
      e->SetList(u"SSO_Account_TGTInfoList", tgts);
      (*out)->InsertAt((*out)->GetCount(), e);
    }
    return S_OK;
  }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IPgSession*>(this); }

 private:
  // The session of an account (name or number) logged in on this machine.
  std::string FindSession(const std::u16string& account) {
    const std::string name = Utf8(account);
    Json::Value sessions = m_c->ReadSessions();
    WipeOnExit wipeSessions(sessions);
    for (const auto& key : sessions.getMemberNames()) {
      const Json::Value& s = Member(sessions, key.c_str());
      if (Text(Member(s, "account")) == name || key == name) return Text(Member(s, "session"));
    }
    return std::string();
  }

  std::shared_ptr<Client> m_c;
};

class CPgAccountStore : public CUnknown, public IPgAccountStore {
 public:
  explicit CPgAccountStore(std::shared_ptr<Client> c) : m_c(std::move(c)) {}
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IPgAccountStore) return GetInterface(static_cast<IPgAccountStore*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Read(DWORD kind, DWORD serviceWord, IUnknown* target) override {
    if (!target) return E_POINTER;
    LockedJsonFile f(m_c->dir, "accounts.json");
    if (!f.ok()) return E_FAIL;
    Json::Value all = f.Read();
    WipeOnExit wipeAll(all);
    const Json::Value& mine = all[std::to_string(serviceWord)];
    if (kind == PG_STORE_ACCOUNTS) {
      ComPtr<IPgList> list;
      if (FAILED(target->QueryInterface(IID_IPgList, list.ReleaseAndGetVoid()))) return E_INVALIDARG;
      list->Clear();
      if (mine["accounts"].isArray()) ListFromJson(mine["accounts"], list);
      return S_OK;
    }
    if (kind == PG_STORE_PRIORITY) {
      ComPtr<IPgData> data;
      if (FAILED(target->QueryInterface(IID_IPgData, data.ReleaseAndGetVoid()))) return E_INVALIDARG;
      data->Clear();
      if (mine["priority"].isObject()) DataFromJson(mine["priority"], data);
      if (!data->Has(u"dwServiceTGTPriority")) data->SetInt(u"dwServiceTGTPriority", kPgDefaultPriority);
      return S_OK;
    }
    return E_INVALIDARG;
  }

  HRESULT Write(DWORD kind, DWORD serviceWord, IUnknown* source) override {
    if (!source) return E_POINTER;
    Json::Value value;
    WipeOnExit wipeValue(value);
    const char* member;
    if (kind == PG_STORE_ACCOUNTS) {
      ComPtr<IPgList> list;
      if (FAILED(source->QueryInterface(IID_IPgList, list.ReleaseAndGetVoid()))) return E_INVALIDARG;
      value = ListToJson(list);
      member = "accounts";
    } else if (kind == PG_STORE_PRIORITY) {
      ComPtr<IPgData> data;
      if (FAILED(source->QueryInterface(IID_IPgData, data.ReleaseAndGetVoid()))) return E_INVALIDARG;
      value = DataToJson(data);
      member = "priority";
    } else {
      return E_INVALIDARG;
    }
    LockedJsonFile f(m_c->dir, "accounts.json");
    Json::Value all = f.Read();
    WipeOnExit wipeAll(all);
    all[std::to_string(serviceWord)][member] = value;
    return f.Write(all) ? S_OK : E_FAIL;
  }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IPgAccountStore*>(this); }

 private:
  std::shared_ptr<Client> m_c;
};

class CPassgateApi : public CUnknown, public IPassgateApi {
 public:
  CPassgateApi() : m_c(std::make_shared<Client>()) {}
  ~CPassgateApi() override {
    {
      std::lock_guard<std::mutex> g(m_c->lock);
      m_c->notify = nullptr;
      m_c->post = nullptr;
      m_c->pendingRequest.Forget();
    }
    m_c->abort = true;
    if (m_c->worker.joinable()) m_c->worker.join();
  }
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IPassgateApi) return GetInterface(static_cast<IPassgateApi*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Initialize(DWORD reserved1, DWORD reserved2) override {
    return reserved1 == 0 && reserved2 == 0 ? S_OK : E_INVALIDARG;
  }
  HRESULT CreateData(IPgData** out) override {
    if (!out) return E_POINTER;
    *out = NewData();
    return S_OK;
  }
  HRESULT CreateBuffer(IPgBuffer** out) override {
    if (!out) return E_POINTER;
    *out = NewBuffer();
    return S_OK;
  }
  HRESULT CreateList(IPgList** out) override {
    if (!out) return E_POINTER;
    *out = NewList();
    return S_OK;
  }

  HRESULT InitClient(DWORD processId, const WCHAR* clientName, IPassgateNotify* notify, PassgatePostFn post,
                     DWORD serviceNumber, IPgData* header, IPgData** result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    if (!clientName || !clientName[0] || !header || !notify || !post) return E_INVALIDARG;
    const std::string url = Utf8(PgGetString(header, kPgServerUrlKey));
    if (!IsAllowedServerUrl(url)) return E_INVALIDARG;
    const std::string dir = platform::GetUserConfigDir("passgate");
    if (dir.empty()) return E_ACCESSDENIED;
    std::string key = RandomHex(16);
    if (key.empty()) return E_FAIL;
    DWORD handle = 0;
    while (handle == 0) RAND_bytes(reinterpret_cast<unsigned char*>(&handle), sizeof handle);
    {
      std::lock_guard<std::mutex> g(m_c->lock);
      m_c->appHandle = handle;
      m_c->accessKey = key;
      m_c->serverUrl = url;
      m_c->clientName = Utf8(clientName);
      m_c->serviceNumber = serviceNumber;
      m_c->dir = dir;
      m_c->notify = notify;
      m_c->post = std::move(post);
    }
    IPgData* r = NewData();
    r->SetInt(u"dwSSO_Init_hAppHandle", handle);
    r->SetString(u"strSSO_Init_strAccessKey", Wide(key));
    *result = r;
    return S_OK;
  }

  HRESULT OpenSession(DWORD appHandle, const WCHAR* accessKey, IPgSession** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!m_c->Registered(appHandle, accessKey)) return E_ACCESSDENIED;
    auto* s = new CPgSession(m_c);
    s->AddRef();
    *out = s;
    return S_OK;
  }
  HRESULT OpenAccountStore(DWORD appHandle, const WCHAR* accessKey, IPgAccountStore** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!m_c->Registered(appHandle, accessKey)) return E_ACCESSDENIED;
    auto* s = new CPgAccountStore(m_c);
    s->AddRef();
    *out = s;
    return S_OK;
  }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IPassgateApi*>(this); }

 private:
  std::shared_ptr<Client> m_c;
};

CUnknown* CreatePassgateApi(HRESULT* hr) {
  *hr = S_OK;
  return new CPassgateApi;
}

}  // namespace

ORV_PLUGIN_CLASSES({&CLSID_PassgateApi, &CreatePassgateApi})
