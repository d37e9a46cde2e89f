#include "hook/room/RoomRecords.h"

#include <cstring>

#include "platform/win/text.h"

namespace room {
namespace {

template <size_t N>
void CopyField(WCHAR (&dst)[N], const WCHAR (&src)[N]) {
  platform::WStrCopy(dst, N, std::u16string_view(src, platform::WStrLen(src, N)));
}

}  // namespace

void CopyRoomMsg(ROOM_MSG_INFO* dst, const ROOM_MSG_INFO& src) {
  if (dst == &src) return;
  std::memset(dst, 0, sizeof *dst);
  CopyField(dst->type, src.type);
  CopyField(dst->reserved, src.reserved);
  CopyField(dst->userName, src.userName);
  CopyField(dst->gradeText, src.gradeText);
  dst->grade = src.grade;
  CopyField(dst->content, src.content);
  CopyField(dst->giftTitle, src.giftTitle);
  CopyField(dst->giftNumber, src.giftNumber);
}

void TerminateGiftItem(GIFT_ITEM_INFO* item) {
  item->name[31] = 0;
  item->title[31] = 0;
}

}  // namespace room
