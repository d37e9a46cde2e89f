// The main program's room message fetcher: the room requests, gift table and message queue of
// hook/room with the main program's hosts, its log (failures at the error level) and the gift
// table file "RoomGift.cfg" beside the program. The chat window owns one and drains it.
#pragma once
#include <string>

#include "hook/room/ChatMsgProcess.h"
#include "hook/room/ChatMsgThread.h"

// The three hosts ("name" or "name:port") the main program's room requests go to. Until set,
// [Room] OnlineHost, MsgHost and ItemHost of Services.ini. The network thread replaces them
// from the server configuration; a text that is no host is refused (false, the host stays).
bool SetRoomOnlineHost(const std::string& host);
bool SetRoomMsgHost(const std::string& host);
bool SetAllItemHost(const std::string& host);
std::string GetRoomOnlineHost();
std::string GetRoomMsgHost();
std::string GetAllItemHost();

// The service settings of the main program's fetcher: the current hosts and RoomGift.cfg in
// the settings folder (the program folder).
room::RoomServiceConfig MainRoomServiceConfig();
// The main program's log policy for the room requests (its program log).
room::IRoomLog& MainRoomLog();

// The main program's fetcher: requests, gift table and queue as the hook library has them.
class CChatMsgProcess : public room::CChatMsgProcess {
 public:
  CChatMsgProcess();
};

// The chat window's fetch thread over a main-program fetcher.
class CChatMsgThread : public room::CChatMsgThread {
 public:
  CChatMsgThread();
  // Starts fetching the room's messages with the current hosts.
  bool Start(const std::u16string& roomId);
};
