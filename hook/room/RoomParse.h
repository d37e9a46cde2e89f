// Parsing of the room services' answers. Pure functions: no network, no state, no logging.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hook/room/RoomRecords.h"

namespace room {

// Longest answer taken; a longer one is a bad answer.
constexpr size_t kMaxAnswer = 1048575;

// The answer as the services define it: up to its first zero byte.
std::string_view AnswerText(std::string_view raw);

// The wrapped JSON of a JSONP answer: the first 7 bytes ("result(") and the last (")")
// dropped. False when the answer is shorter than 8 bytes.
bool UnwrapJsonp(std::string_view answer, std::string_view* json);

// Online-count answer: a JSON object; "OnlineCount" (integer, 0 when missing or of another kind).
// False when the answer is not a JSON object.
bool ParseOnlineCount(std::string_view answer, int* count);

struct RoomMsgAnswer {
  unsigned count = 0;  // "count" as sent
  long long from = 0;
  long long next = 0;
  std::vector<ROOM_MSG_INFO> msgs;  // the chat and gift entries taken, in order
};

// Message answer (JSONP around an object). Gift titles are resolved through gifts (names
// compared without regard to case). False when the answer is not a wrapped JSON object.
bool ParseRoomMsgAnswer(std::string_view answer, const std::vector<GIFT_ITEM_INFO>& gifts, RoomMsgAnswer* out);

// Gift-item answer (JSONP around an array of {"name", "title"} objects). False when the answer
// is not a wrapped JSON array.
bool ParseGiftItems(std::string_view answer, std::vector<GIFT_ITEM_INFO>* out);

// The leading decimal number of a text as _wtoi reads it (spaces, sign, digits), saturated.
long long LeadingNumber(std::u16string_view text);
// Seconds until the next message poll from the service's next text, kept within 1..60.
int PollIntervalFromNext(std::u16string_view next);

// Equal ignoring the case of ASCII letters.
bool IEqualsAscii(std::u16string_view a, std::u16string_view b);

}  // namespace room
