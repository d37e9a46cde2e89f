#include "hook/room/RoomParse.h"

#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/json/json_read.h"
#include "platform/win/text.h"

namespace room {
namespace {

using platform::json::Member;
using platform::json::Text;

// Members read leniently: a missing member or one of another kind is empty, 0 or null.
int Int(const Json::Value& v) {
  int n = 0;
  return platform::json::Int(v, &n) ? n : 0;
}

long long Truncated(const Json::Value& v) {
  if (!v.isNumeric()) return 0;
  double d = v.asDouble();
  // 2^63 is exactly representable; anything at or past it saturates
  if (d >= 9223372036854775808.0) return std::numeric_limits<long long>::max();
  if (d < -9223372036854775808.0) return std::numeric_limits<long long>::min();
  return static_cast<long long>(d);
}

template <size_t N>
void SetField(WCHAR (&dst)[N], std::u16string_view text) {
  platform::WStrCopy(dst, N, text);
}

template <size_t N>
void SetField(WCHAR (&dst)[N], const std::string& utf8) {
  SetField(dst, std::u16string_view(platform::Utf8ToUtf16(utf8)));
}

template <size_t N>
std::u16string_view FieldView(const WCHAR (&f)[N]) {
  return std::u16string_view(f, platform::WStrLen(f, N));
}

void FillEntry(const std::string& type, const Json::Value& msg, const std::vector<GIFT_ITEM_INFO>& gifts,
               ROOM_MSG_INFO* r) {
  std::memset(r, 0, sizeof *r);
  SetField(r->type, type);
  const Json::Value& user = Member(msg, "user");
  SetField(r->userName, Text(Member(user, "username")));
  r->grade = Int(Member(user, "grade"));
  char buf[64];
  std::snprintf(buf, sizeof buf, "【Lv%d】", r->grade);
  SetField(r->gradeText, std::string(buf));
  if (type == "chat") {
    SetField(r->content, Text(Member(msg, "content")));
  } else if (type == "gift") {
    SetField(r->giftTitle, Text(Member(msg, "itemType")));
    std::u16string itemType(FieldView(r->giftTitle));
    for (const auto& g : gifts)
      if (IEqualsAscii(FieldView(g.name), itemType)) SetField(r->giftTitle, FieldView(g.title));
    std::snprintf(buf, sizeof buf, "%d", Int(Member(msg, "number")));
    SetField(r->giftNumber, std::string(buf));
  }
}

}  // namespace

std::string_view AnswerText(std::string_view raw) {
  size_t zero = raw.find('\0');
  return zero == std::string_view::npos ? raw : raw.substr(0, zero);
}

bool UnwrapJsonp(std::string_view answer, std::string_view* json) {
  if (answer.size() < 8) return false;
  *json = answer.substr(7, answer.size() - 8);
  return true;
}

bool ParseOnlineCount(std::string_view answer, int* count) {
  Json::Value root;
  if (!platform::json::Parse(answer, &root) || !root.isObject()) return false;
  *count = Int(Member(root, "OnlineCount"));
  return true;
}

bool ParseRoomMsgAnswer(std::string_view answer, const std::vector<GIFT_ITEM_INFO>& gifts, RoomMsgAnswer* out) {
  std::string_view json;
  Json::Value root;
  if (!UnwrapJsonp(answer, &json) || !platform::json::Parse(json, &root) || !root.isObject()) return false;
  const Json::Value& count = Member(root, "count");
  out->count = count.isUInt() ? count.asUInt() : 0;
  out->from = Truncated(Member(root, "from"));
  out->next = Truncated(Member(root, "next"));
  out->msgs.clear();
  const Json::Value& msgs = Member(root, "msgs");
  if (!msgs.isArray()) return true;
  Json::ArrayIndex n = std::min<Json::ArrayIndex>(out->count, msgs.size());
  for (Json::ArrayIndex i = 0; i < n; ++i) {
    const Json::Value& entry = msgs[i];
    std::string type = Text(Member(entry, "type"));
    if (!platform::IEquals(type, "chat") && !platform::IEquals(type, "gift")) continue;
    out->msgs.emplace_back();
    FillEntry(type, Member(entry, "msg"), gifts, &out->msgs.back());
  }
  return true;
}

bool ParseGiftItems(std::string_view answer, std::vector<GIFT_ITEM_INFO>* out) {
  std::string_view json;
  Json::Value root;
  if (!UnwrapJsonp(answer, &json) || !platform::json::Parse(json, &root) || !root.isArray()) return false;
  for (const Json::Value& entry : root) {
    if (!entry.isObject()) continue;
    GIFT_ITEM_INFO item{};
    SetField(item.name, Text(Member(entry, "name")));
    SetField(item.title, Text(Member(entry, "title")));
    out->push_back(item);
  }
  return true;
}

long long LeadingNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long v = 0;
  constexpr long long kMax = std::numeric_limits<long long>::max();
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    int d = text[i] - u'0';
    v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
  }
  return negative ? -v : v;
}

int PollIntervalFromNext(std::u16string_view next) {
  long long v = LeadingNumber(next);
  return static_cast<int>(v < 1 ? 1 : v > 60 ? 60 : v);
}

bool IEqualsAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x += 32;
    if (y >= u'A' && y <= u'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

}  // namespace room
