// libFuzzer target over the answer parsers of the room services.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hook/room/RoomParse.h"
#include "platform/win/text.h"

namespace {

template <size_t N>
void CheckTerminated(const WCHAR (&f)[N]) {
  if (platform::WStrLen(f, N) >= N) __builtin_trap();
}

const std::vector<GIFT_ITEM_INFO>& Gifts() {
  static const std::vector<GIFT_ITEM_INFO> gifts = [] {
    std::vector<GIFT_ITEM_INFO> g(2);
    platform::WStrCopy(g[0].name, 32, u"flower");
    platform::WStrCopy(g[0].title, 32, u"\u9C9C\u82B1");
    platform::WStrCopy(g[1].name, 32, u"");
    platform::WStrCopy(g[1].title, 32, u"empty");
    return g;
  }();
  return gifts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view answer = room::AnswerText(std::string_view(reinterpret_cast<const char*>(data), size));

  room::RoomMsgAnswer msgs;
  if (room::ParseRoomMsgAnswer(answer, Gifts(), &msgs)) {
    if (msgs.msgs.size() > msgs.count) __builtin_trap();
    for (const auto& m : msgs.msgs) {
      CheckTerminated(m.type);
      CheckTerminated(m.userName);
      CheckTerminated(m.gradeText);
      CheckTerminated(m.content);
      CheckTerminated(m.giftTitle);
      CheckTerminated(m.giftNumber);
    }
    room::PollIntervalFromNext(platform::Utf8ToUtf16(std::to_string(msgs.next)));
  }

  std::vector<GIFT_ITEM_INFO> items;
  if (room::ParseGiftItems(answer, &items))
    for (const auto& g : items) {
      CheckTerminated(g.name);
      CheckTerminated(g.title);
    }

  int count = 0;
  room::ParseOnlineCount(answer, &count);
  return 0;
}
