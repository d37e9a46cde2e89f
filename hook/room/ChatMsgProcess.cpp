#include "hook/room/ChatMsgProcess.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "hook/room/RoomParse.h"
#include "platform/net/http/http.h"
#include "platform/win/module.h"
#include "platform/win/text.h"

namespace room {
namespace {

constexpr int kAttempts = 4;
constexpr const char* kUserAgent = "Mozilla/4.0 (Compatible; MSIE 6.0;)";

std::string Encode(std::u16string_view text) { return platform::http::PercentEncode(platform::Utf16ToUtf8(text)); }

}  // namespace

CChatMsgProcess::CChatMsgProcess(RoomServiceConfig config, IRoomLog* log)
    : m_config(std::move(config)), m_log(log ? log : &m_silent) {
  if (m_config.giftFile.empty()) m_config.giftFile = platform::GetProgramFolder() + "RoomGift.cfg";
}

CChatMsgProcess::~CChatMsgProcess() { ClearMsgs(); }

int CChatMsgProcess::Init() {
  InitDynamicGiftNameMap();
  return 0;
}

int CChatMsgProcess::Fetch(const std::string& url, const char* function, std::string* answer) {
  platform::http::Options o;
  o.userAgent = kUserAgent;
  o.connectTimeoutMs = m_config.connectTimeoutMs;
  o.timeoutMs = m_config.timeoutMs;
  o.maxBody = kMaxAnswer;
  o.abortFlag = m_config.stopFlag;
  auto r = platform::http::Get(url, o);
  char text[96];
  switch (r.status) {
    case platform::http::Status::Ok:
      *answer = std::string(AnswerText(r.body));
      return 0;
    case platform::http::Status::TooLarge:
      return -1;
    case platform::http::Status::InitFailed:
      std::snprintf(text, sizeof text, "InternetOpen fail! GetLastError = %d", r.curlCode);
      break;
    default:
      std::snprintf(text, sizeof text, "InternetOpenUrl fail! GetLastError = %d.", r.curlCode);
      break;
  }
  m_log->OpenFailed(function, text);
  return -2;
}

int CChatMsgProcess::RequestRoomOnlineCount(std::u16string_view roomId, int* pnCount) {
  static const char* kFunction = "CChatMsgProcess::RequestRoomOnlineCount";
  std::string url = "http://" + m_config.onlineHost + "/api/roomstatus?pagetype=live&roomid=" + Encode(roomId);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string answer;
    int rc = Fetch(url, kFunction, &answer);
    if (rc == -2) {
      if (pnCount) *pnCount = 0;
      return -2;
    }
    int count = 0;
    if (rc == 0 && ParseOnlineCount(answer, &count)) {
      if (pnCount) *pnCount = count;
      m_log->Debug("Room online count request respone information successful.\n");
      return 0;
    }
    m_log->Debug("Room online count request respone information is not correct.\n");
    m_log->BadAnswer(kFunction);
  }
  return -1;
}

int CChatMsgProcess::RequestRoomMsg(std::u16string_view roomId, std::u16string& from, std::u16string& next) {
  static const char* kFunction = "CChatMsgProcess::RequestRoomMsg";
  std::string url = "http://" + m_config.msgHost + "/chatroom/msgs/" + Encode(roomId) + "/" + Encode(from) + "/" +
                    Encode(next) + "/result";
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string answer;
    int rc = Fetch(url, kFunction, &answer);
    if (rc == -2) return -2;
    RoomMsgAnswer parsed;
    if (rc == 0 && ParseRoomMsgAnswer(answer, m_gifts, &parsed)) {
      if (parsed.from < 0 || parsed.next < 0) m_log->NegativeFromNext(kFunction, parsed.from, parsed.next);
      char line[128];
      std::snprintf(line, sizeof line, "count = %u, nFrom = %lld, nNext = %lld.\n", parsed.count, parsed.from,
                    parsed.next);
      m_log->Debug(line);
      for (const auto& msg : parsed.msgs) {
        {
          platform::AutoLock lock(m_queueLock);
          m_queue.push_back(msg);
        }
        m_log->MsgReceived();
      }
      from = platform::Utf8ToUtf16(std::to_string(parsed.from));
      next = platform::Utf8ToUtf16(std::to_string(parsed.next));
      m_log->Debug("Room msg info request the respone information successful.\n");
      return 0;
    }
    m_log->Debug("Room msg info request the respone information is not correct.\n");
    m_log->BadAnswer(kFunction);
  }
  return -1;
}

int CChatMsgProcess::InitDynamicGiftNameMap() {
  static const char* kFunction = "CChatMsgProcess::InitDynamicGiftNameMap";
  if (!m_gifts.empty()) return 0;
  std::string url = "http://" + m_config.itemHost + "/item/getallitems?callback=result";
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string answer;
    int rc = Fetch(url, kFunction, &answer);
    if (rc == -2) break;
    std::vector<GIFT_ITEM_INFO> items;
    if (rc == 0 && ParseGiftItems(answer, &items)) {
      m_gifts = std::move(items);
      m_log->Debug("Room msg info request the respone information successful.\n");
      SaveGiftNameMap();
      return 0;
    }
    m_log->Debug("Gift all item request the respone information is not correct.\n");
    m_log->BadAnswer(kFunction);
  }
  return LoadGiftNameMap();
}

int CChatMsgProcess::SaveGiftNameMap() {
  if (m_gifts.empty()) return 0;
  // written beside and moved over the old file, so a failed write never leaves half a table
  std::string tmp = m_config.giftFile + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return -1;
    out.write(reinterpret_cast<const char*>(m_gifts.data()),
              static_cast<std::streamsize>(m_gifts.size() * sizeof(GIFT_ITEM_INFO)));
    out.close();
    if (!out) {
      std::remove(tmp.c_str());
      return -1;
    }
  }
  if (std::rename(tmp.c_str(), m_config.giftFile.c_str()) != 0) {
    std::remove(tmp.c_str());
    return -1;
  }
  return 0;
}

int CChatMsgProcess::LoadGiftNameMap() {
  m_gifts.clear();
  std::ifstream in(m_config.giftFile, std::ios::binary);
  if (!in) return -1;
  GIFT_ITEM_INFO item;
  while (in.read(reinterpret_cast<char*>(&item), sizeof item)) {
    TerminateGiftItem(&item);  // the file is outside input
    m_gifts.push_back(item);
  }
  return 0;
}

int CChatMsgProcess::PopRoomMsg(ROOM_MSG_INFO* pOut) {
  if (!pOut) return -1;
  platform::AutoLock lock(m_queueLock);
  if (m_queue.empty()) return -1;
  CopyRoomMsg(pOut, m_queue.front());
  m_queue.pop_front();
  return 0;
}

unsigned CChatMsgProcess::GetMsgCount() {
  platform::AutoLock lock(m_queueLock);
  return static_cast<unsigned>(m_queue.size());
}

void CChatMsgProcess::ClearMsgs() {
  platform::AutoLock lock(m_queueLock);
  m_queue.clear();
}

}  // namespace room
