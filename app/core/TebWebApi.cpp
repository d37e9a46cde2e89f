#include "app/core/TebWebApi.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include <QString>
#include <atomic>
#include <cstring>
#include <memory>
#include <sstream>

#include "app/core/AppHelpers.h"
#include "app/core/HttpRequest.h"
#include "base/log/AppLog.h"
#include "platform/json/json_read.h"
#include "platform/crypto/digest.h"
#include "platform/net/http/http.h"
#include "platform/win/debug.h"
#include "platform/win/module.h"
#include "platform/win/text.h"

namespace {

constexpr const char* kStatusPath = "/API/MivPlaySynchronization/Index";
constexpr const char* kRoomUrlPath = "/api/MivPlaySynchronization/GetRoomUrlByMiv";
constexpr const char* kTitlePath = "/MivPlaySynchronization/ChangeBroadTitle";
constexpr const char* kGameListPath = "/api/OrvHomeData/GameList";
constexpr const char* kFormHeader = "Content-Type: application/x-www-form-urlencoded";
constexpr const char* kGameCacheName = "TebGameInfo.txt";
constexpr const char* kSnapshotFile = "Temp/temp";
constexpr int kMaxTitleChars = 511;
constexpr int kMaxGameNameChars = 255;
constexpr int kMaxRoomUrlChars = 255;
constexpr int kSnapshotConnectTries = 2;

std::string U8(const CKrStringW& s) { return platform::Utf16ToUtf8(s.str()); }
CKrStringW W(const std::string& s) { return CKrStringW(platform::Utf8ToUtf16(s)); }

// The last characters of a text cut to at most max UTF-16 units, never inside a pair.
CKrStringW CutUnits(const CKrStringW& s, int max) {
  if (s.GetLength() <= max) return s;
  int n = max;
  if (n > 0 && s.GetAt(n - 1) >= 0xD800 && s.GetAt(n - 1) <= 0xDBFF) --n;
  return s.Left(n);
}

bool IsReserved(char32_t c) {
  return c != 0 && c < 0x80 && std::strchr("$&+,./:;=?@-_!*()'", static_cast<int>(c)) != nullptr;
}
bool IsUnsafe(char32_t c) {
  return c != 0 && c < 0x80 && std::strchr(" \"<>#{}|\\^~[]`", static_cast<int>(c)) != nullptr;
}

// The endpoint in the form a URL carries: "name" for port 80, else "name:port".
std::string UrlHost(const ServiceEndpoint& e) {
  if (e.host.empty()) return std::string();
  return (e.port == 80 && !e.portInHost) ? e.host : e.HostPort();
}

enum class GetResult { Json, NotSent, BadAnswers };

// A request that could not be made: "%s, %s." around the text, or "%s, " and the text with its
// full stop in the room-page and game-list form (the address's text always has its own).
void LogOpenFailure(const char* name, bool shortLine, const char* what, int code) {
  char text[128];
  bool ownStop = shortLine || std::strcmp(what, "InternetOpenUrl") == 0;
  snprintf(text, sizeof text, "%s fail! GetLastError = %d%s", what, code, ownStop ? "." : "");
  if (shortLine)
    ORV_LOG(LOG_ERROR, "%s, %s", name, text);
  else
    ORV_LOG(LOG_ERROR, "%s, %s.", name, text);
}

// The GET transport: up to four attempts while the answer cannot be read or is no JSON; a
// request that cannot be made ends at once. shortFailLine: the room-page and game-list form of
// the failure lines.
GetResult TebGet(const char* name, const std::string& url, bool formHeader, size_t cap, bool shortFailLine,
                 Json::Value* root, std::string* raw) {
  platform::http::Options o;
  o.userAgent = kTebUserAgent;
  if (formHeader) o.headers.push_back(kFormHeader);
  o.connectTimeoutMs = kTebConnectTimeoutMs;
  o.timeoutMs = kTebRequestTimeoutMs;
  o.maxBody = cap;
  o.abortFlag = HttpRequestAbortFlag();
  for (int attempt = 0; attempt < kTebRequestAttempts; ++attempt) {
    platform::http::Response r = platform::http::Get(url, o);
    // Ended by a close: no further attempt.
    if (r.status == platform::http::Status::Aborted) return GetResult::NotSent;
    if (r.status == platform::http::Status::InitFailed) {
      LogOpenFailure(name, shortFailLine, "InternetOpen", r.curlCode);
      return GetResult::NotSent;
    }
    // No answer at all (refused, unresolved, bad address, no header before the time-out): the
    // request could not be made.
    if (!r.ok() && r.httpCode == 0) {
      LogOpenFailure(name, shortFailLine, "InternetOpenUrl", r.curlCode);
      return GetResult::NotSent;
    }
    if (r.ok()) {
      *raw = r.body;
      Json::Value v;
      if (platform::json::Parse(r.body, &v)) {
        *root = v;
        return GetResult::Json;
      }
    }
    platform::OutputDebugString("The orv respone information is not correct.");
    ORV_LOG(LOG_ERROR, "%s, The orv respone information is not correct.", name);
  }
  return GetResult::BadAnswers;
}

// A status or title request: true with a JSON answer; false, with *pErr -2 when it could not
// be sent.
bool SendForFlag(const char* name, const CKrStringW& url, int* pErr, Json::Value* root, std::string* raw) {
  GetResult got = TebGet(name, platform::Utf16ToUtf8(url.str()), false, kTebAnswerCap, false, root, raw);
  if (got == GetResult::NotSent && pErr) *pErr = -2;
  return got == GetResult::Json;
}

// A Flag other than "0": logged with the answer; "-1" means the user has no room.
void RefusedFlag(const char* name, const std::string& flag, const std::string& raw, int* pErr) {
  ORV_LOG(LOG_ERROR, "%s, get ORV  return Status information %s, %s .", name, flag.c_str(), raw.c_str());
  if (flag == "-1" && pErr) *pErr = -3;
}

bool ReadSmallFile(const std::string& path, size_t cap, std::string* out, bool* tooLarge) {
  *tooLarge = false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    size_t take = static_cast<size_t>(n);
    if (out->size() + take > cap) {
      out->append(buf, cap - out->size());
      *tooLarge = true;
      break;
    }
    out->append(buf, take);
  }
  close(fd);
  return true;
}

// Replaces the file with data (temp file + rename).
bool WriteFileReplacing(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == data.size() && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

// The host part of "name[:port]", resolved; false when it does not resolve.
bool ResolveHost(const std::string& hostPort) {
  std::string host;
  WORD port = 0;
  bool hasPort = false;
  if (!CServicesSettings::ParseHost(hostPort, &host, &port, &hasPort)) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  freeaddrinfo(res);
  return true;
}

bool IsWebAddress(const std::string& url) {
  std::string lower = platform::ToLowerAscii(url.substr(0, 8));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

CKrStringW UrlEncodeByte(int byte) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  char16_t code[4] = {u'%', kHex[(byte >> 4) & 15], kHex[byte & 15], 0};
  return CKrStringW(code);
}

CKrStringW UrlEncode(CKrStringW value, BOOL bEncodeReserved) {
  const std::u16string& s = value.str();
  std::u16string out;
  out.reserve(s.size() * 3);
  auto code = [&](int byte) { out += UrlEncodeByte(byte).str(); };
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    size_t units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) units = 2;
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
      out += static_cast<char16_t>(c);
    } else if (c == u'%') {
      code('%');
    } else if (IsReserved(c)) {
      if (bEncodeReserved)
        code(static_cast<int>(c));
      else
        out += static_cast<char16_t>(c);
    } else if (IsUnsafe(c) || (c >= 0x01 && c <= 0x1F) || c == 0x7F) {
      code(static_cast<int>(c));
    } else {
      for (unsigned char b : platform::Utf16ToUtf8(std::u16string_view(s).substr(i, units))) code(b);
    }
    i += units - 1;
  }
  return CKrStringW(std::move(out));
}

CKrStringW EncodeLiveTitle(const CKrStringW& title) {
  CKrStringW t = UrlEncode(title, FALSE);
  t.Replace(u"+", u"%252B");
  t.Replace(u"&", u"%26");
  return t;
}

std::string TebSign(const std::vector<CKrStringW>& fields, const std::string& key) {
  std::u16string joined;
  for (const auto& f : fields) {
    joined += f.str();
    joined += u"|||";
  }
  joined += platform::Utf8ToUtf16(key);
  QString lower = QString::fromUtf16(joined.data(), static_cast<qsizetype>(joined.size())).toLower();
  QByteArray utf8 = lower.toUtf8();
  return platform::crypto::HexLower(platform::crypto::Md5(utf8.constData(), static_cast<size_t>(utf8.size())));
}

// ---- CTebWebApi ----

CTebWebApi::CTebWebApi(const CServicesSettings& settings) {
  m_signKey = settings.Key("SignKey");
  m_roomKey = settings.Key("RoomSignKey");
  m_houseHost = UrlHost(settings.Host("WebApi", "Host"));
  m_gameListHost = UrlHost(settings.Host("WebApi", "GameListHost"));
  ServiceEndpoint snat = settings.Host("Snapshot", "Host");
  m_snatAddress = snat.host;
  m_snatPort = snat.port;
  m_fileDir = platform::GetProgramFolder();
}

void CTebWebApi::SetUser(DWORD dwAccount, DWORD dwStreamID) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_account.Format(u"%u", static_cast<unsigned>(dwAccount));
  m_streamId.Format(u"%u", static_cast<unsigned>(dwStreamID));
}

void CTebWebApi::SetLiveTitle(const CKrStringW& title) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_title = CutUnits(title, kMaxTitleChars);
}

void CTebWebApi::SetGameId(int gameId) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_gameId = gameId;
}

void CTebWebApi::SetLiveStatusView(LIVE_STATUS_INFO* view) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_pLiveStatus = view;
}

namespace {
bool CheckHost(const char* what, const std::string& host) {
  std::string name;
  WORD port = 0;
  bool hasPort = false;
  if (CServicesSettings::ParseHost(host, &name, &port, &hasPort)) return true;
  ORV_LOG(LOG_ERROR, "CTebWebApi: %s refused: not a host.", what);
  return false;
}
}  // namespace

BOOL CTebWebApi::SetHouseDomain(const std::string& host) {
  if (!CheckHost("TebHouseDomain", host)) return FALSE;
  std::lock_guard<std::mutex> lock(m_lock);
  m_houseHost = host;
  return TRUE;
}

BOOL CTebWebApi::SetGameListDomain(const std::string& host) {
  if (!CheckHost("TebGameListDomain", host)) return FALSE;
  std::lock_guard<std::mutex> lock(m_lock);
  m_gameListHost = host;
  return TRUE;
}

BOOL CTebWebApi::SetImageSnatServer(const std::string& address, WORD port) {
  in_addr a{};
  if (port == 0 || inet_pton(AF_INET, address.c_str(), &a) != 1) {
    ORV_LOG(LOG_ERROR, "CTebWebApi: TebImageSnatIP refused: not an IPv4 address and port.");
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  m_snatAddress = address;
  m_snatPort = port;
  return TRUE;
}

void CTebWebApi::SetFileDir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_fileDir = dir.empty() ? platform::GetProgramFolder() : (dir.back() == '/' ? dir : dir + "/");
}

int CTebWebApi::GetLiveInfoSynced() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bLiveInfoSynced;
}

CKrStringW CTebWebApi::GetUsrRoomID() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_szUsrRoomID;
}

std::vector<TEBGAMEINFO> CTebWebApi::GetGameList() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_gameList;
}

CTebWebApi::User CTebWebApi::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return User{m_account, m_streamId, m_title, m_gameId, m_houseHost};
}

std::string CTebWebApi::GameCachePath() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_fileDir + kGameCacheName;
}

CKrStringW CTebWebApi::StatusUrl(const User& u, BOOL bLiving, bool withGame) const {
  CKrStringW living(bLiving ? u"true" : u"false");
  CKrStringW game;
  game.Format(u"%d", u.gameId);
  std::vector<CKrStringW> fields{u.account, u.streamId, u.title, living};
  if (withGame) fields.push_back(game);
  CKrStringW url = W("http://" + u.houseHost + kStatusPath);
  url += u"?UserMiv=";
  url += UrlEncode(u.account, FALSE);
  url += u"&BroardCastAddress=";
  url += UrlEncode(u.streamId, FALSE);
  url += u"&BroardCastTitle=";
  url += EncodeLiveTitle(u.title);
  url += u"&BroardCastIsLiving=";
  url += living;
  if (withGame) {
    url += u"&GameId=";
    url += UrlEncode(game, FALSE);
  }
  url += u"&Sign=";
  url += W(TebSign(fields, m_signKey));
  return url;
}

CKrStringW CTebWebApi::StopUrl(const User& u) const { return StatusUrl(u, FALSE, false); }

// The end address with the title cut until the address fits the block (a long title, most of
// all one outside ASCII, would otherwise leave the watchdog without an address).
CKrStringW CTebWebApi::StopUrlThatFits(const User& u) const {
  CKrStringW url = StopUrl(u);
  if (url.GetLength() < kStopUrlChars) return url;
  ORV_LOG(LOG_ERROR, "CMainWnd::PostLiveInfoToTeb, stop url of %d characters does not fit, title cut.",
          url.GetLength());
  User cut = u;
  while (url.GetLength() >= kStopUrlChars && !cut.title.IsEmpty()) {
    int n = cut.title.GetLength() - 1;
    if (n > 0 && cut.title.GetAt(n) >= 0xDC00 && cut.title.GetAt(n) <= 0xDFFF) --n;
    cut.title = cut.title.Left(n);
    url = StopUrl(cut);
  }
  return url;
}

void CTebWebApi::StoreStopUrl(const CKrStringW& url) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_pLiveStatus) return;
  if (url.GetLength() >= kStopUrlChars) {
    ORV_LOG(LOG_ERROR, "CMainWnd::PostLiveInfoToTeb, stop url of %d characters not stored.", url.GetLength());
    return;
  }
  // The address first, then the status: the watchdog may read the block at any moment.
  std::memset(m_pLiveStatus->szStopUrl, 0, sizeof m_pLiveStatus->szStopUrl);
  std::memcpy(m_pLiveStatus->szStopUrl, url.GetString(), sizeof(WCHAR) * static_cast<size_t>(url.GetLength()));
  std::atomic_ref<int32_t>(m_pLiveStatus->nStatus).store(kLiveStatusRunning);
}

void CTebWebApi::ClearLiveStatus() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_pLiveStatus) return;
  std::atomic_ref<int32_t>(m_pLiveStatus->nStatus).store(kLiveStatusNone);
  std::memset(m_pLiveStatus->szStopUrl, 0, sizeof m_pLiveStatus->szStopUrl);
}

int CTebWebApi::MakeLiveStopUrl(CKrStringW& url) {
  url = StopUrl(Snapshot());
  return 1;
}

int CTebWebApi::PostLiveInfoToTeb(BOOL bLiving, int* pErr) {
  static const char* kName = "CMainWnd::PostLiveInfoToTeb";
  if (pErr) *pErr = 0;
  if (bLiving && GetLiveInfoSynced() == 1) return 1;
  User u = Snapshot();
  CKrStringW url = StatusUrl(u, bLiving, true);

  // Stored before the start is sent: a start whose answer is lost may still have begun.
  bool hasView;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    hasView = m_pLiveStatus != nullptr;
  }
  if (bLiving && hasView) StoreStopUrl(StopUrlThatFits(u));

  Json::Value root;
  std::string raw;
  if (!SendForFlag(kName, url, pErr, &root, &raw)) return 0;

  std::string flag = TebJsonText(root, "Flag");
  std::string roomId = TebJsonText(root, "RoomId");
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_szUsrRoomID = W(roomId);
  }
  int result = 0;
  if (flag == "0") {
    platform::OutputDebugString("Send the ORV Status information Successfuly.");
    ORV_LOG(LOG_TRACE, "%s, Send the ORV Status information Successfuly, %d.", kName, bLiving);
    result = 1;
  } else {
    platform::OutputDebugString(raw.c_str());
    RefusedFlag(kName, flag, raw, pErr);
  }
  if (result == 1) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_bLiveInfoSynced = bLiving ? 1 : 0;
    }
    if (!bLiving) ClearLiveStatus();
  }
  return result;
}

int CTebWebApi::GetTebRoomUrlByMiv(CKrStringW& url) {
  static const char* kName = "CMainWnd::GetTebRoomUrlByMiv";
  url.Empty();
  User u = Snapshot();
  if (!ResolveHost(u.houseHost)) {
    platform::DebugOutput("gethostbyname %s Server fail.\n", u.houseHost.c_str());
    ORV_LOG(LOG_ERROR, "%s, gethostbyname %s Server fail.", kName, u.houseHost.c_str());
    return 0;
  }
  std::string sign = TebSign({u.account}, m_signKey);
  CKrStringW req = W("http://" + u.houseHost + kRoomUrlPath);
  req += u"?usermiv=";
  req += UrlEncode(u.account, FALSE);
  req += u"&sign=";
  req += W(sign);
  Json::Value root;
  std::string raw;
  if (TebGet(kName, U8(req), true, kTebAnswerCap, true, &root, &raw) != GetResult::Json) return 0;
  if (TebJsonText(root, "Flag") != "0") {
    ORV_LOG(LOG_ERROR, "%s, Get the ORV room url failed. err=%s", kName, raw.c_str());
    return 0;
  }
  std::string page = TebJsonText(root, "ErrorInfo");
  CKrStringW pageW = CutUnits(W(page), kMaxRoomUrlChars);
  // The page is opened for the user: only a web address will do.
  if (!IsWebAddress(U8(pageW))) {
    ORV_LOG(LOG_ERROR, "%s, Get the ORV room url failed. err=%s", kName, raw.c_str());
    return 0;
  }
  url = pageW;
  platform::OutputDebugString("Get the ORV room url Successfuly.");
  ORV_LOG(LOG_TRACE, "%s, Get the ORV room url Successfuly. %s", kName, U8(url).c_str());
  return 1;
}

int CTebWebApi::PostLiveTitleToTeb(int* pErr) {
  static const char* kName = "CMainWnd::PostLiveTitleToTeb";
  if (pErr) *pErr = 0;
  User u = Snapshot();
  std::string sign = TebSign({u.account, u.title}, m_signKey);
  CKrStringW url = W("http://" + u.houseHost + kTitlePath);
  url += u"?userMiv=";
  url += UrlEncode(u.account, FALSE);
  url += u"&broardCastTitle=";
  url += EncodeLiveTitle(u.title);
  url += u"&sign=";
  url += W(sign);
  Json::Value root;
  std::string raw;
  if (!SendForFlag(kName, url, pErr, &root, &raw)) return 0;
  std::string flag = TebJsonText(root, "Flag");
  if (flag == "0") {
    platform::OutputDebugString("Send the ORV Title information Successfuly.");
    return 1;
  }
  RefusedFlag(kName, flag, raw, pErr);
  return 0;
}

int CTebWebApi::PostImageSnatToTeb() {
  static const char* kName = "CMainWnd::PostImageSnatToTeb";
  std::string address, fileDir;
  WORD port;
  CKrStringW account;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    address = m_snatAddress;
    port = m_snatPort;
    fileDir = m_fileDir;
    account = m_account;
  }
  std::string sign = TebSign({account}, m_roomKey);
  std::string path = "/UploadImageService/Add/" + U8(account) + "/" + sign + "/0";

  in_addr a{};
  SOCKET s = INVALID_SOCKET;
  if (inet_pton(AF_INET, address.c_str(), &a) != 1 || ConnectWithTimeout(&s, a.s_addr, port, kSnapshotConnectTries) != 0) {
    CloseSocketSafe(&s);
    ORV_LOG(LOG_ERROR, "%s, Connect to TEB Server(%s:%d) fail.", kName, address.c_str(), static_cast<int>(port));
    return 0;
  }
  CloseSocketSafe(&s);

  std::string url = "http://" + address + ":" + std::to_string(port) + path;
  platform::http::Options o;
  o.userAgent = kTebUserAgent;
  o.connectTimeoutMs = kTebConnectTimeoutMs;
  o.timeoutMs = kTebUploadTimeoutMs;
  o.maxBody = kTebAnswerCap;
  o.followRedirects = false;
  o.abortFlag = HttpRequestAbortFlag();
  std::string file = fileDir + kSnapshotFile;
  for (int attempt = 0; attempt < kTebRequestAttempts; ++attempt) {
    struct stat st;
    if (lstat(file.c_str(), &st) != 0) {
      platform::OutputDebugString("temp file is not exist.\n");
      return 0;
    }
    std::string body;
    bool tooLarge = false;
    if (!S_ISREG(st.st_mode) || !ReadSmallFile(file, kTebSnapshotFileCap, &body, &tooLarge) || tooLarge) {
      platform::OutputDebugString("open temp file failed.\n");
      return 0;
    }
    platform::http::Response r = platform::http::Post(url, body, o, "application/octet-stream");
    if (r.status == platform::http::Status::Aborted) return 0;
    if (!r.ok()) {
      platform::DebugOutput("HttpSendRequest fail! GetLastError = %d.\n", r.curlCode);
      continue;
    }
    if (r.body == "0") {
      platform::OutputDebugString("Send the Image snat to teb Successfuly.");
      ORV_LOG(LOG_TRACE, "%s, Send the Image snat to teb Successfuly.", kName);
      return 1;
    }
    platform::OutputDebugString(
        "can not receive the respone from server or reveive the incorrect format information.");
    ORV_LOG(LOG_ERROR,
            "%s, can not receive the respone from server or reveive the incorrect format information. %s",
            kName, r.body.c_str());
  }
  return 0;
}

int CTebWebApi::GetTebGameList() {
  static const char* kName = "CMainWnd::GetTebGameList";
  std::string host;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_gameList.clear();
    host = m_gameListHost;
  }
  std::string url = "http://" + host + kGameListPath;
  ORV_LOG(LOG_TRACE, "%s, url=%s", kName, url.c_str());
  Json::Value root;
  std::string raw;
  if (TebGet(kName, url, true, kTebGameListCap, true, &root, &raw) != GetResult::Json) return 0;
  if (!WriteFileReplacing(GameCachePath(), raw))
    ORV_LOG(LOG_ERROR, "%s, cannot write %s.", kName, kGameCacheName);
  return ParseTebGameInfoList(raw.c_str());
}

int CTebWebApi::ParseTebGameInfoList(const char* json) {
  static const char* kName = "CMainWnd::ParseTebGameInfoList";
  std::vector<TEBGAMEINFO> list;
  Json::Value root;
  if (json && platform::json::Parse(json, &root) && root.isArray()) {
    for (const Json::Value& e : root) {
      if (!e.isObject()) continue;
      TEBGAMEINFO info;
      const Json::Value& id = e["GameId"];
      info.GameId = id.isInt() ? id.asInt() : 0;
      const Json::Value& name = e["GameName"];
      info.GameName = CutUnits(W(name.isString() ? name.asString() : std::string()), kMaxGameNameChars);
      ORV_LOG(LOG_TRACE, "%s, game id:%d, %s", kName, info.GameId, U8(info.GameName).c_str());
      list.push_back(std::move(info));
    }
  }
  if (list.empty()) ORV_LOG(LOG_TRACE, "%s, game info list size = 0.", kName);
  std::lock_guard<std::mutex> lock(m_lock);
  m_gameList = std::move(list);
  return m_gameList.empty() ? 0 : 1;
}

int CTebWebApi::ReadTebGameList() {
  std::string text;
  bool tooLarge = false;
  if (!ReadSmallFile(GameCachePath(), kTebGameListCap, &text, &tooLarge) || ParseTebGameInfoList(text.c_str()) == 0)
    ORV_LOG(LOG_ERROR, "%s, Get TEB game list from loacal failed!", "CMainWnd::ReadTebGameList");
  return 0;
}
