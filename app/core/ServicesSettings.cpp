#include "app/core/ServicesSettings.h"

#include <arpa/inet.h>
#include <strings.h>
#include <sys/stat.h>

#include <charconv>

#include "base/log/AppLog.h"
#include "platform/win/module.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"

namespace {

// Every key with its built-in value. Kind: 'h' host, 'p' port, 'u' URL, 'k' secret key,
// 'l' server list, 'a' IPv4 address, 'n' list of executable names.
struct Default {
  const char* section;
  const char* key;
  char kind;
  const char* value;
};

constexpr Default kDefaults[] = {
    {"Config", "Host", 'h', "cfg.teb.example"},
    {"Config", "BackupHost", 'h', "cfg-bk.teb.example"},
    {"Config", "Port", 'p', "80"},
    {"Auth", "Host", 'h', "auth.teb.example"},
    {"Auth", "BackupHost", 'h', "auth-bk.teb.example"},
    {"Auth", "ThirdHost", 'h', "203.0.113.10"},
    {"Auth", "Port", 'p', "14310"},
    {"Tips", "Host", 'h', "tips.teb.example"},
    {"Tips", "BackupHost", 'h', "tips-bk.teb.example"},
    {"Tips", "Port", 'p', "80"},
    {"WebApi", "Host", 'h', "house.teb.example"},
    {"WebApi", "GameListHost", 'h', "game.teb.example"},
    {"WebApi", "SignKey", 'k', "orvlive_sign2014k"},
    {"WebApi", "RoomSignKey", 'k', "orvroom_snapkey2014"},
    {"Snapshot", "Host", 'h', "198.51.100.20"},
    {"Snapshot", "Port", 'p', "91"},
    {"Room", "OnlineHost", 'h', "house.teb.example"},
    {"Room", "MsgHost", 'h', "msg.teb.example"},
    {"Room", "ItemHost", 'h', "item.teb.example"},
    {"Upload", "Servers", 'l',
     "203.0.113.1;203.0.113.2;203.0.113.3;203.0.113.4;203.0.113.5;203.0.113.6;203.0.113.7;203.0.113.8;"
     "203.0.113.9;203.0.113.11;203.0.113.12;203.0.113.13;203.0.113.14;203.0.113.15;203.0.113.16;"},
    {"Upload", "Server", 'a', "203.0.113.1"},
    {"Upload", "SpeedTestPort", 'p', "1864"},
    {"Upload", "CheckPort", 'p', "1865"},
    {"SignOn", "Url", 'u', "https://passport.teb.example"},
    {"Update", "Host", 'h', "update.teb.example"},
    {"Update", "BackupHost", 'h', "update-bk.teb.example"},
    {"Update", "Port", 'p', "80"},
    {"Update", "InfoHost", 'h', "www.teb.example"},
    {"Installer", "SettingsUrl", 'u',
     "http://dl.teb.example/client_web/mivlive_download/mivlive_download_url.ini"},
    {"Installer", "SetupUrl", 'u', "http://dl.teb.example/mivtv/mivlivesetup.exe"},
    {"Report", "Url", 'u', ""},
    {"Web", "VideoSiteHost", 'h', "www.teb.example"},
    {"Web", "LiveManageHost", 'h', "live.teb.example"},
    {"Web", "ForumHost", 'h', "bbs.teb.example"},
    {"Web", "AudioHelpUrl", 'u', "http://bbs.teb.example/thread-1207-1-1.html"},
    {"Web", "AccountSignUpUrl", 'u', "https://passport.teb.example/account/signup"},
    {"Web", "AccountHost", 'u', "https://passport.teb.example"},
    {"Web", "SignUpUrl", 'u', "http://live.teb.example/live/signup.html"},
    {"Web", "LevelHelpUrl", 'u', "http://bbs.teb.example/thread-1208-1-1.html"},
    {"Games", "Watch", 'n', "orv_d3d9_demo;GdiGame;cs2;dota2"},
};

bool ParsePort(const std::string& text, WORD* port) {
  unsigned v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 1 || v > 65535) return false;
  *port = static_cast<WORD>(v);
  return true;
}

bool IsIPv4(const std::string& text) {
  in_addr a;
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool IsUrl(const std::string& text) {
  return strncasecmp(text.c_str(), "http://", 7) == 0 || strncasecmp(text.c_str(), "https://", 8) == 0;
}

std::vector<std::string> SplitServers(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    size_t a = item.find_first_not_of(" \t");
    size_t b = item.find_last_not_of(" \t");
    if (a != std::string::npos) out.push_back(item.substr(a, b - a + 1));
    start = end + 1;
  }
  return out;
}

// Whether the text is a good value for the key's kind.
bool Valid(char kind, const std::string& value) {
  switch (kind) {
    case 'h': {
      std::string host;
      WORD port;
      bool has;
      return CServicesSettings::ParseHost(value, &host, &port, &has);
    }
    case 'p': {
      WORD port;
      return ParsePort(value, &port);
    }
    case 'u':
      return IsUrl(value);
    case 'a':
      return IsIPv4(value);
    case 'l': {
      auto list = SplitServers(value);
      if (list.empty()) return false;
      for (const auto& s : list)
        if (!IsIPv4(s)) return false;
      return true;
    }
    case 'n': {
      auto list = SplitServers(value);
      if (list.empty()) return false;
      for (const auto& name : list)
        if (name.find_first_of("/\\") != std::string::npos) return false;
      return true;
    }
    default:
      return true;
  }
}

}  // namespace

CServicesSettings::CServicesSettings() {
  for (const auto& d : kDefaults) m_values.push_back({d.section, d.key, d.value});
}

CServicesSettings& CServicesSettings::Instance() {
  static CServicesSettings* settings = [] {
    auto* s = new CServicesSettings();
    s->Load(platform::GetProgramFolder() + "Services.ini");
    return s;
  }();
  return *settings;
}

bool CServicesSettings::ParseHost(const std::string& text, std::string* host, WORD* port, bool* hasPort) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c <= ' ' || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#' || c == 0x7F) return false;
  std::string name = text;
  *hasPort = false;
  size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    if (!ParsePort(text.substr(colon + 1), port)) return false;
    name = text.substr(0, colon);
    *hasPort = true;
  }
  if (name.empty() || name.find(':') != std::string::npos) return false;
  *host = name;
  return true;
}

bool CServicesSettings::Load(const std::string& path) {
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  std::lock_guard<std::mutex> lock(m_lock);
  m_path = path;
  if (!exists) {
    g_AppLog.Write(LOG_WARNING, "CServicesSettings::Load, %s not found, built-in services used", path.c_str());
    return false;
  }
  size_t i = 0;
  for (const auto& d : kDefaults) {
    Entry& e = m_values[i++];
    std::string v = platform::ProfileString(path, d.section, d.key, d.value);
    size_t a = v.find_first_not_of(" \t");
    v = a == std::string::npos ? std::string() : v.substr(a, v.find_last_not_of(" \t") - a + 1);
    // Empty: not set; the built-in value stays (an empty report URL is a valid "not set").
    if (v.empty()) v = d.value;
    if (!v.empty() && !Valid(d.kind, v)) {
      if (d.kind == 'k')
        g_AppLog.Write(LOG_WARNING, "CServicesSettings::Load, [%s] %s refused, default used", d.section, d.key);
      else
        g_AppLog.Write(LOG_WARNING, "CServicesSettings::Load, [%s] %s=%s refused, default used", d.section, d.key,
                       v.c_str());
      v = d.value;
    }
    e.value = v;
  }
  return true;
}

const std::string* CServicesSettings::Find(const char* section, const char* key) const {
  if (!section || !key) return nullptr;
  for (const auto& e : m_values)
    if (strcasecmp(e.section.c_str(), section) == 0 && strcasecmp(e.key.c_str(), key) == 0) return &e.value;
  return nullptr;
}

ServiceEndpoint CServicesSettings::Host(const char* section, const char* key) const {
  std::lock_guard<std::mutex> lock(m_lock);
  ServiceEndpoint ep;
  const std::string* v = Find(section, key);
  if (!v || v->empty()) return ep;
  WORD port = 80;
  bool has = false;
  std::string host;
  if (!ParseHost(*v, &host, &port, &has)) return ep;
  ep.host = host;
  ep.portInHost = has;
  if (!has) {
    const std::string* sectionPort = Find(section, "Port");
    if (!sectionPort || !ParsePort(*sectionPort, &port)) port = 80;
  }
  ep.port = port;
  return ep;
}

std::string CServicesSettings::Url(const char* section, const char* key) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const std::string* v = Find(section, key);
  return v && IsUrl(*v) ? *v : std::string();
}

std::string CServicesSettings::Key(const char* name) const {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!name || (strcasecmp(name, "SignKey") != 0 && strcasecmp(name, "RoomSignKey") != 0)) return std::string();
  const std::string* v = Find("WebApi", name);
  return v ? *v : std::string();
}

std::vector<std::string> CServicesSettings::UploadServers() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return SplitServers(*Find("Upload", "Servers"));
}

std::string CServicesSettings::UploadServer() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return *Find("Upload", "Server");
}

WORD CServicesSettings::SpeedTestPort() const {
  std::lock_guard<std::mutex> lock(m_lock);
  WORD p = 1864;
  ParsePort(*Find("Upload", "SpeedTestPort"), &p);
  return p;
}

WORD CServicesSettings::CheckPort() const {
  std::lock_guard<std::mutex> lock(m_lock);
  WORD p = 1865;
  ParsePort(*Find("Upload", "CheckPort"), &p);
  return p;
}

std::vector<std::string> CServicesSettings::GameWatchList() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return SplitServers(*Find("Games", "Watch"));
}
