// Test fixture: starts the local platform emulator (platformserver.py) on ephemeral ports,
// drives it through its control paths, reads its request log and stops it at the end.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/process.h"
#include "testbed/common/TempDir.h"

namespace testbed {

class PlatformServer {
 public:
  // The keys the emulator checks signatures with unless told otherwise.
  static constexpr const char* kSignKey = "orvlive_sign2014k";
  static constexpr const char* kRoomSignKey = "orvroom_snapkey2014";
  // The account every fresh (or reset) emulator knows.
  static constexpr unsigned kUid = 123456789;
  static constexpr const char* kAccount = "orvtest";
  static constexpr const char* kPassword = "orvtest-pass";
  static constexpr const char* kTicket = "ticket-123456789";
  static constexpr const char* kRoom = "880001";

  PlatformServer() { Start(); }
  ~PlatformServer() { Stop(); }
  PlatformServer(const PlatformServer&) = delete;
  PlatformServer& operator=(const PlatformServer&) = delete;

  // Starts the emulator (also after Stop); true once every port is listening.
  bool Start() {
    if (m_pid > 0) return ok();
    const char* src = std::getenv("ORV_SOURCE_DIR");
    std::string script = src ? std::string(src) + "/testbed/platformserver/platformserver.py" : ORV_PLATFORMSERVER_SCRIPT;
    std::remove(m_dir.file("ports.json").c_str());
    m_ports.clear();
    m_pid = platform::StartProcess("/usr/bin/python3", {script, "--ports-file", m_dir.file("ports.json"),
                                                        "--services-ini", servicesIni(), "--lifetime", "1800"});
    for (int i = 0; i < 800 && m_pid > 0 && m_ports.empty(); ++i) {
      std::string text = m_dir.read("ports.json");
      Json::Value ports;
      if (!text.empty() && Parse(text, &ports) && ports.isObject()) {
        for (const auto& name : ports.getMemberNames()) m_ports[name] = ports[name].asInt();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
    return ok();
  }
  void Stop() {
    if (m_pid > 0) {
      platform::TerminateProcess(m_pid);
      platform::WaitForProcessExit(m_pid, 5000);
    }
    m_pid = -1;
    m_ports.clear();
  }

  bool ok() const { return port() > 0; }
  // The main port (control paths; every service answers there too).
  int port() const { return port("main"); }
  // The port of one service host: config, config_bk, auth, auth_bk, auth_third, tips, tips_bk,
  // webapi, gamelist, snapshot, room_msg, room_item, update, update_bk, download, signon, report,
  // web, speedtest, check. 0 for an unknown name.
  int port(const std::string& name) const {
    auto it = m_ports.find(name);
    return it == m_ports.end() ? 0 : it->second;
  }
  const std::map<std::string, int>& ports() const { return m_ports; }
  // "127.0.0.1:port", the form the service hosts take.
  std::string host() const { return host("main"); }
  std::string host(const std::string& name) const { return "127.0.0.1:" + std::to_string(port(name)); }
  std::string url(const std::string& path) const { return "http://" + host() + path; }
  std::string url(const std::string& name, const std::string& path) const { return "http://" + host(name) + path; }
  // The Services.ini written at start, pointing at this emulator.
  std::string servicesIni() const { return m_dir.file("Services.ini"); }
  bool WriteServicesIni(const std::string& path) {
    Json::Value req;
    req["path"] = path;
    return Control("POST", "/_ctl/services-ini", req);
  }

  // Port modes: "up", "down" (connections refused), "stall" (accepted, held without an
  // answer for `seconds` or until the mode changes), "slow" (answered after `delay` seconds).
  bool SetPortMode(const std::string& name, const std::string& mode, double delay = 2, double seconds = 60) {
    Json::Value req;
    req["name"] = name;
    req["mode"] = mode;
    req["delay"] = delay;
    req["seconds"] = seconds;
    return Control("POST", "/_ctl/port", req);
  }

  // Adds or replaces an account (by "uid"); missing members take the default account's values.
  bool SetAccount(const Json::Value& account) { return Control("POST", "/_ctl/account", account); }
  bool RemoveAccount(unsigned uid) {
    Json::Value req;
    req["uid"] = uid;
    req["remove"] = true;
    return Control("POST", "/_ctl/account", req);
  }
  // Sets "config", "tips", "update" answers, "games", "keys" (null members restore defaults).
  bool SetState(const Json::Value& state) { return Control("POST", "/_ctl/state", state); }
  Json::Value State() { return GetJson("/_ctl/state", Json::Value(Json::objectValue)); }
  // Waits up to ms for a usage-report line at the collector with code as its fifth field and
  // text anywhere in it.
  bool WaitReport(const std::string& code, const std::string& text, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const Json::Value state = State();
      for (const auto& line : state["reports"]) {
        const std::string l = line.asString();
        if (l.find("," + code + ",") != std::string::npos && l.find(text) != std::string::npos) return true;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // Serves data at path (any port): Range answers, options "rate" (bytes/s), "stall_at"
  // (byte offset), "stall_seconds", "stall_once", "type", "declared_size" (the Content-Length
  // of a 200, whatever the data's size).
  bool SetFile(const std::string& path, const std::string& data, Json::Value options = Json::Value()) {
    if (options.isNull()) options = Json::Value(Json::objectValue);
    options["path"] = path;
    options["data64"] = Base64(data);
    return Control("POST", "/_ctl/file", options);
  }
  bool RemoveFile(const std::string& path) {
    Json::Value req;
    req["path"] = path;
    return Control("POST", "/_ctl/file", req);
  }
  // An update offer: "update_type", "app_version", "desc", "name", "file" or "data64",
  // "sig_file" or "sig64", "hash" (default: the package's MD5), "ret".
  bool SetUpdate(const Json::Value& offer) { return Control("POST", "/_ctl/update", offer); }

  // The room fixture's controls.
  bool SetRoom(const Json::Value& state) { return Control("POST", "/_ctl/room", state); }
  bool Queue(const std::string& prefix, const Json::Value& answers) {
    Json::Value req;
    req["prefix"] = prefix;
    req["items"] = answers;
    return Control("POST", "/_ctl/queue", req);
  }
  bool Sticky(const std::string& prefix, const Json::Value& answer) {
    Json::Value req;
    req["prefix"] = prefix;
    req["answer"] = answer;
    return Control("POST", "/_ctl/sticky", req);
  }
  bool Reset() { return Control("POST", "/_ctl/reset", Json::Value()); }

  // Every request so far: seq, port (name), mode (how the port treated it), method, path (as
  // sent), rawpath, query (raw), params (decoded, '+' kept), headers, rawheaders, body (text),
  // body64, t. Requests to a port that is down never arrive, so they are not here.
  Json::Value Log() { return GetJson("/_ctl/log", Json::Value(Json::arrayValue)); }
  // The requests of the log whose path starts with prefix.
  std::vector<Json::Value> Requests(const std::string& prefix) {
    std::vector<Json::Value> out;
    for (const auto& e : Log())
      if (e["path"].asString().compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
  }
  // A request's body, byte for byte.
  static std::string Body(const Json::Value& entry) { return Unbase64(entry["body64"].asString()); }

  // A list of answers for Queue.
  static Json::Value List(std::initializer_list<Json::Value> answers) {
    Json::Value list(Json::arrayValue);
    for (const auto& a : answers) list.append(a);
    return list;
  }
  static Json::Value Preset(const std::string& name) {
    Json::Value a;
    a["preset"] = name;
    return a;
  }
  static Json::Value Answer(const std::string& body, int status = 200) {
    Json::Value a;
    a["body"] = body;
    a["status"] = status;
    return a;
  }

  static std::string Base64(const std::string& data) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
      unsigned v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
      out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    if (i + 1 == data.size()) {
      unsigned v = uint8_t(data[i]) << 16;
      out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
      unsigned v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8);
      out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
  }
  static std::string Unbase64(const std::string& text) {
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : text) {
      int d = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
              : c == '+' ? 62 : c == '/' ? 63 : -1;
      if (d < 0) continue;
      v = (v << 6) | unsigned(d);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out += char((v >> bits) & 0xFF);
      }
    }
    return out;
  }

 private:
  static bool Parse(const std::string& text, Json::Value* out) {
    std::istringstream in(text);
    Json::CharReaderBuilder b;
    std::string errs;
    return Json::parseFromStream(b, in, out, &errs);
  }
  Json::Value GetJson(const char* path, Json::Value fallback) {
    std::string body;
    Json::Value out;
    if (!Raw("GET", path, std::string(), &body) || !Parse(body, &out)) return fallback;
    return out;
  }
  bool Control(const char* method, const char* path, const Json::Value& req) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    std::string answer;
    return Raw(method, path, req.isNull() ? std::string() : Json::writeString(w, req), &answer) && answer == "ok";
  }

  // A plain HTTP/1.0 exchange over a socket, so the fixture does not lean on the client under test.
  bool Raw(const char* method, const char* path, const std::string& body, std::string* answer) {
    if (!ok()) return false;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool sent = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (sent) {
      std::string req = std::string(method) + " " + path + " HTTP/1.0\r\nHost: " + host() +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      sent = send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
    }
    std::string all;
    char buf[65536];
    ssize_t n;
    while (sent && (n = recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, n);
    close(fd);
    size_t head = all.find("\r\n\r\n");
    if (!sent || head == std::string::npos || all.size() < 13 || all.compare(8, 5, " 200 ") != 0) return false;
    *answer = all.substr(head + 4);
    return true;
  }

  TempDir m_dir;
  pid_t m_pid = -1;
  std::map<std::string, int> m_ports;
};

}  // namespace testbed
