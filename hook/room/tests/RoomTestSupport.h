// Shared pieces of the room tests: a recording log policy, a closed port, the server's paths.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "hook/room/ChatMsgProcess.h"
#include "testbed/common/Ports.h"
#include "testbed/roomserver/RoomServer.h"

namespace roomtest {

// Keeps every debug text.
class RecordingLog {
 public:
  room::CDebugRoomLog policy{[this](const std::string& t) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(t);
  }};
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }
  int count(const std::string& text) {
    int n = 0;
    for (const auto& l : lines()) n += l == text;
    return n;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

using testbed::ClosedPort;

inline room::RoomServiceConfig ConfigFor(const std::string& host, const std::string& giftFile) {
  room::RoomServiceConfig c;
  c.onlineHost = c.msgHost = c.itemHost = host;
  c.giftFile = giftFile;
  c.connectTimeoutMs = 2000;
  c.timeoutMs = 3000;
  return c;
}

// Requests of the log whose path starts with prefix.
inline std::vector<Json::Value> Requests(testbed::RoomServer& server, const std::string& prefix) {
  std::vector<Json::Value> out;
  for (const auto& r : server.Log())
    if (r["path"].asString().rfind(prefix, 0) == 0) out.push_back(r);
  return out;
}

inline Json::Value ChatEntry(const std::string& type, const std::string& user, int grade, const std::string& text) {
  Json::Value e;
  e["type"] = type;
  e["msg"]["user"]["username"] = user;
  e["msg"]["user"]["grade"] = grade;
  e["msg"]["content"] = text;
  return e;
}

inline Json::Value GiftEntry(const std::string& user, const std::string& itemType, int number) {
  Json::Value e;
  e["type"] = "gift";
  e["msg"]["user"]["username"] = user;
  e["msg"]["user"]["grade"] = 2;
  e["msg"]["itemType"] = itemType;
  e["msg"]["number"] = number;
  return e;
}

}  // namespace roomtest
