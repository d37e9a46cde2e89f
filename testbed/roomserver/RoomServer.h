// Test fixture: starts the local room server (roomserver.py) on an ephemeral port, talks to
// its control paths and stops it at the end.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <json/json.h>

#include <chrono>
#include <initializer_list>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/win/process.h"
#include "testbed/common/TempDir.h"

namespace testbed {

class RoomServer {
 public:
  RoomServer() {
    const char* src = std::getenv("ORV_SOURCE_DIR");
    std::string script = src ? std::string(src) + "/testbed/roomserver/roomserver.py" : ORV_ROOMSERVER_SCRIPT;
    std::string portFile = m_dir.file("port");
    m_pid = platform::StartProcess("/usr/bin/python3", {script, "--port-file", portFile, "--lifetime", "600"});
    for (int i = 0; i < 200 && m_pid > 0 && m_port == 0; ++i) {
      std::string text = m_dir.read("port");
      if (!text.empty()) m_port = std::atoi(text.c_str());
      else std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~RoomServer() {
    if (m_pid > 0) {
      platform::TerminateProcess(m_pid);
      platform::WaitForProcessExit(m_pid, 5000);
    }
  }
  RoomServer(const RoomServer&) = delete;
  RoomServer& operator=(const RoomServer&) = delete;

  bool ok() const { return m_port > 0; }
  int port() const { return m_port; }
  // "127.0.0.1:port", the form the room hosts take.
  std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }
  std::string url(const std::string& path) const { return "http://" + host() + path; }

  // Control requests; true when the server took them.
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
  // Every request so far (method, path, t, headers, body).
  Json::Value Log() {
    Json::Value out(Json::arrayValue);
    std::string body;
    if (!Raw("GET", "/_ctl/log", std::string(), &body)) return out;
    std::istringstream in(body);
    Json::CharReaderBuilder b;
    std::string errs;
    Json::parseFromStream(b, in, &out, &errs);
    return out;
  }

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

 private:
  bool Control(const char* method, const char* path, const Json::Value& req) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    std::string answer;
    return Raw(method, path, req.isNull() ? std::string() : Json::writeString(w, req), &answer) && answer == "ok";
  }

  // A plain HTTP/1.0 exchange over a socket, so the fixture does not lean on the client under test.
  bool Raw(const char* method, const char* path, const std::string& body, std::string* answer) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(m_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (ok) {
      std::string req = std::string(method) + " " + path + " HTTP/1.0\r\nHost: " + host() +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      ok = send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
    }
    std::string all;
    char buf[65536];
    ssize_t n;
    while (ok && (n = recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, n);
    close(fd);
    size_t head = all.find("\r\n\r\n");
    if (!ok || head == std::string::npos || all.compare(8, 5, " 200 ") != 0) return false;
    *answer = all.substr(head + 4);
    return true;
  }

  TempDir m_dir;
  pid_t m_pid = -1;
  int m_port = 0;
};

}  // namespace testbed
