#include "app/core/RoomMsgFetcher.h"

#include <mutex>

#include "app/core/AppSettings.h"
#include "app/core/ServiceQuery.h"
#include "app/core/ServicesSettings.h"
#include "base/log/AppLog.h"

namespace {

struct RoomHosts {
  std::mutex lock;
  bool loaded = false;
  std::string online, msg, item;
};

RoomHosts& Hosts() {
  static RoomHosts hosts;
  std::lock_guard<std::mutex> lock(hosts.lock);
  if (!hosts.loaded) {
    const CServicesSettings& s = CServicesSettings::Instance();
    hosts.online = s.Host("Room", "OnlineHost").HostAsWritten();
    hosts.msg = s.Host("Room", "MsgHost").HostAsWritten();
    hosts.item = s.Host("Room", "ItemHost").HostAsWritten();
    hosts.loaded = true;
  }
  return hosts;
}

bool SetHost(std::string RoomHosts::*member, const std::string& host) {
  if (!IsServiceHost(host)) return false;
  RoomHosts& h = Hosts();
  std::lock_guard<std::mutex> lock(h.lock);
  h.*member = host;
  return true;
}

std::string GetHost(std::string RoomHosts::*member) {
  RoomHosts& h = Hosts();
  std::lock_guard<std::mutex> lock(h.lock);
  return h.*member;
}

}  // namespace

bool SetRoomOnlineHost(const std::string& host) { return SetHost(&RoomHosts::online, host); }
bool SetRoomMsgHost(const std::string& host) { return SetHost(&RoomHosts::msg, host); }
bool SetAllItemHost(const std::string& host) { return SetHost(&RoomHosts::item, host); }
std::string GetRoomOnlineHost() { return GetHost(&RoomHosts::online); }
std::string GetRoomMsgHost() { return GetHost(&RoomHosts::msg); }
std::string GetAllItemHost() { return GetHost(&RoomHosts::item); }

room::RoomServiceConfig MainRoomServiceConfig() {
  room::RoomServiceConfig c;
  c.onlineHost = GetRoomOnlineHost();
  c.msgHost = GetRoomMsgHost();
  c.itemHost = GetAllItemHost();
  c.giftFile = GetAppSettingsDir() + "RoomGift.cfg";
  return c;
}

room::IRoomLog& MainRoomLog() {
  static room::CProgramRoomLog log(g_AppLog);
  return log;
}

CChatMsgProcess::CChatMsgProcess() : room::CChatMsgProcess(MainRoomServiceConfig(), &MainRoomLog()) {}

CChatMsgThread::CChatMsgThread() : room::CChatMsgThread(&MainRoomLog()) {}

bool CChatMsgThread::Start(const std::u16string& roomId) {
  room::ChatThreadConfig config;
  config.roomId = roomId;
  config.service = MainRoomServiceConfig();
  return room::CChatMsgThread::Start(config);
}
