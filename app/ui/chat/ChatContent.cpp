#include "app/ui/chat/ChatContent.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "platform/win/module.h"
#include "platform/win/text.h"

namespace chat {

namespace {

bool IsCodeChar(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

void AddText(std::vector<ChatSegment>& out, const std::u16string& text) {
  if (text.empty()) return;
  ChatSegment s;
  s.text = text.substr(0, kMaxSegmentText);
  out.push_back(std::move(s));
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualsNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

bool FaceFileExists(const std::u16string& path) {
  struct stat st;
  return stat(platform::Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<ChatSegment> SegmentContent(const std::u16string& content, const std::u16string& faceFolder,
                                        const FileExists& exists) {
  static const std::u16string kOpen = u"[em_";
  std::vector<ChatSegment> out;
  std::u16string text;
  size_t i = 0;
  while (i < content.size()) {
    const size_t at = content.find(kOpen, i);
    if (at == std::u16string::npos) {
      text += content.substr(i);
      break;
    }
    text += content.substr(i, at - i);
    const size_t code = at + kOpen.size();
    size_t len = 0;
    while (len < 2 && code + len < content.size() && IsCodeChar(content[code + len])) ++len;
    if (len > 0 && code + len < content.size() && content[code + len] == u']') {
      const std::u16string path = faceFolder + content.substr(code, len) + u".gif";
      if (path.size() <= kMaxSegmentPath && exists(path)) {
        AddText(out, text);
        text.clear();
        ChatSegment s;
        s.nKind = 1;
        s.image = path;
        out.push_back(std::move(s));
      } else {
        text += content.substr(at, kOpen.size() + len + 1);
      }
      i = code + len + 1;
    } else {
      text += kOpen;
      i = code;
    }
  }
  AddText(out, text);
  return out;
}

namespace {
double Luminance(DWORD c) {
  auto lin = [](DWORD v) {
    const double s = static_cast<double>(v & 0xFF) / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c >> 16) + 0.7152 * lin(c >> 8) + 0.0722 * lin(c);
}
}  // namespace

double ContrastRatio(DWORD a, DWORD b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<ChatRun> MessageRuns(const ROOM_MSG_INFO& msg, const std::u16string& faceFolder, const FileExists& exists) {
  const std::u16string type = Field(msg.type);
  const bool chat = type == u"chat";
  const bool gift = type == u"gift";
  std::vector<ChatRun> runs;
  if (!chat && !gift) return runs;
  auto add = [&](std::u16string text, DWORD argb) {
    ChatRun r;
    r.text = std::move(text);
    r.argb = argb;
    // The dark name and flower colours get a light background of their own.
    if (ContrastRatio(argb, kListBack) < 4.5) r.back = kLightBack;
    runs.push_back(std::move(r));
  };
  const std::u16string name = Field(msg.userName);
  const std::u16string tail = chat ? u"：" : u"";
  if (msg.grade < 11) {
    add(u"  " + name + tail, kNameColor);
  } else {
    add(Field(msg.gradeText), kGradeColor);
    add(name + tail, kNameColor);
  }
  if (chat) {
    for (ChatSegment& s : SegmentContent(Field(msg.content), faceFolder, exists)) {
      if (s.nKind == 1) {
        ChatRun r;
        r.image = true;
        r.path = std::move(s.image);
        runs.push_back(std::move(r));
      } else {
        add(std::move(s.text), kContentColor);
      }
    }
  } else {
    const std::u16string title = Field(msg.giftTitle);
    add(u"  送出了 ", kContentColor);
    const bool flower = EqualsNoCase(title, u"flower") || title == u"鲜花";
    add(u"【" + title + u"】" + Field(msg.giftNumber) + (flower ? u"朵" : u""), flower ? kFlowerColor : kGiftColor);
  }
  return runs;
}

int PopLevel(unsigned queued) {
  if (queued == 0) return -1;
  if (queued <= 5) return 0;
  if (queued <= 15) return 1;
  if (queued <= 25) return 2;
  if (queued <= 50) return 3;
  return 4;
}

UINT PopIntervalMs(int level) {
  static const UINT kMs[] = {1000, 500, 200, 100, 50};
  return level >= 0 && level <= 4 ? kMs[level] : 1000;
}

std::u16string FaceFolder() {
  std::string folder = platform::GetProgramFolder();  // ends with '/'
  if (!folder.empty()) folder.pop_back();
  const size_t slash = folder.rfind('/');
  const std::string parent = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  return platform::Utf8ToUtf16(parent + "OrvLiveApp/Res/Face/");
}

}  // namespace chat
