// Records of the room services: a queued chat or gift message and a gift-table entry
// (also the record of RoomGift.cfg). Layouts are fixed to the byte.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

struct ROOM_MSG_INFO {
  WCHAR type[32];        // "chat" or "gift"
  WCHAR reserved[32];    // always empty
  WCHAR userName[256];
  WCHAR gradeText[32];   // "【Lv%d】"
  int32_t grade;
  WCHAR content[1024];   // chat only
  WCHAR giftTitle[32];   // gift only
  WCHAR giftNumber[32];  // gift only, decimal text
};
static_assert(sizeof(ROOM_MSG_INFO) == 2884);
static_assert(offsetof(ROOM_MSG_INFO, reserved) == 64);
static_assert(offsetof(ROOM_MSG_INFO, userName) == 128);
static_assert(offsetof(ROOM_MSG_INFO, gradeText) == 640);
static_assert(offsetof(ROOM_MSG_INFO, grade) == 704);
static_assert(offsetof(ROOM_MSG_INFO, content) == 708);
static_assert(offsetof(ROOM_MSG_INFO, giftTitle) == 2756);
static_assert(offsetof(ROOM_MSG_INFO, giftNumber) == 2820);

struct GIFT_ITEM_INFO {
  WCHAR name[32];   // the item type id, UTF-16LE with terminator
  WCHAR title[32];  // the display title
};
static_assert(sizeof(GIFT_ITEM_INFO) == 128);
static_assert(offsetof(GIFT_ITEM_INFO, title) == 64);

namespace room {

// Copies every text field bounded to its size (always terminated) and the grade.
void CopyRoomMsg(ROOM_MSG_INFO* dst, const ROOM_MSG_INFO& src);
// Puts a terminator at the end of each text field, for records read from outside.
void TerminateGiftItem(GIFT_ITEM_INFO* item);

}  // namespace room
