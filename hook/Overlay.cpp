#include "hook/Overlay.h"

#include <cstdio>

#include "platform/win/text.h"
#include "platform/win/time.h"

namespace glint {

namespace {

const D3DCOLOR kYellow = OverlayColor(0.9f, 0.9f, 0.0f, 1.0f);
const D3DCOLOR kGreen = OverlayColor(0.0f, 0.9f, 0.0f, 1.0f);
const D3DCOLOR kWhite = OverlayColor(1.0f, 1.0f, 1.0f, 1.0f);
constexpr D3DCOLOR kLevel = 0xFFFF5A00u;
constexpr D3DCOLOR kName = 0xFF1A92FFu;
constexpr D3DCOLOR kText = 0xFFFFFFFFu;
constexpr D3DCOLOR kFlower = 0xFFD00000u;
constexpr D3DCOLOR kGift = 0xFFFF9600u;

const std::u16string kSnapshotText = u"截图成功！";

// A fixed text field up to its terminator.
template <size_t N>
std::u16string Field(const WCHAR (&f)[N]) {
  size_t n = 0;
  while (n < N && f[n]) ++n;
  return std::u16string(f, n);
}

bool IEqualsU16(const std::u16string& a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

std::u16string Ascii(const char* s) {
  std::u16string out;
  for (; *s; ++s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
  return out;
}

}  // namespace

BYTE ColorByte(float c) {
  if (c >= 1.0f) return 255;
  if (c <= 0.0f) return 0;
  return static_cast<BYTE>(c * 255.0f + 0.5f);
}

D3DCOLOR OverlayColor(float r, float g, float b, float a) {
  return D3DCOLOR_ARGB(ColorByte(a), ColorByte(r), ColorByte(g), ColorByte(b));
}

int OverlayFontHeight(int width, int previous) {
  if (width <= 800) return 13;
  if (width <= 1280) return 15;
  if (width <= 1600) return 18;
  if (width <= 1920) return 20;
  return previous;
}

COverlay::COverlay(Clock clock) : m_clock(clock ? std::move(clock) : Clock([] { return platform::GetTickCount64(); })) {
  m_lastPop = m_lastScroll = Now();
}

void COverlay::CountSnapshotFrame(int* counter) {
  ++*counter;
  if (*counter % kSnapshotFrames == 0) {
    m_snapRunning = false;
    *counter = 0;
  }
}

void COverlay::DrawStatus(IOverlayCanvas& canvas, const OverlayStatus& s) {
  const int h = LineHeight();
  int y = h - 8;
  canvas.Begin();
  std::u16string state;
  D3DCOLOR color = kWhite;
  if (s.nCurStatus == 0) {
    state = u"OrvLive准备中";
    color = kYellow;
  } else if (s.nCurStatus == 1) {
    color = kGreen;
    if (s.nLiveRecordType == 0) {
      state = u"OrvLive直播中";
    } else if (s.nLiveRecordType == 1) {
      if (s.bDisplayPause == 1) {
        state = u"OrvLive暂停录制";
        color = kYellow;
      } else {
        state = u"OrvLive录制中";
      }
    } else if (s.nLiveRecordType == 2) {
      state = u"OrvLive直播&录制中";
    }
  }
  canvas.Draw(true, 0, y, state, color);
  y += h;
  if (s.nLiveRecordType != 1 && s.nCurStatus == 1) {
    char line[64];
    // an unknown speed (negative) shows as 0
    std::snprintf(line, sizeof line, "%d", s.dUploadSpeed > 0 ? static_cast<int>(s.dUploadSpeed) : 0);
    color = kGreen;
    canvas.Draw(true, 0, y, u"上传速度：" + Ascii(line) + u"KB/s", color);
    y += h;
    if (s.bEnableChat == 1) {
      std::snprintf(line, sizeof line, "%d", s.nOnlineCount);
      canvas.Draw(true, 0, y, u"房间在线：" + Ascii(line) + u"人", color);
      y += h;
    }
  }
  if (m_snapRunning) {
    if (s.nCurStatus == 0) color = kYellow;
    else if (s.nCurStatus == 1) color = kGreen;
    canvas.Draw(true, 0, y, kSnapshotText, color);
    CountSnapshotFrame(&m_snapFramesStatus);
  }
  canvas.End();
}

void COverlay::DrawSnapshot(IOverlayCanvas& canvas, const OverlayStatus& s) {
  if (!m_snapRunning) return;
  const D3DCOLOR color = s.nCurStatus == 0 ? kYellow : s.nCurStatus == 1 ? kGreen : kWhite;
  canvas.Begin();
  canvas.Draw(true, 0, LineHeight() - 8, kSnapshotText, color);
  canvas.End();
  CountSnapshotFrame(&m_snapFramesAlone);
}

uint64_t COverlay::PaceFor(unsigned remaining, uint64_t current) {
  if (remaining == 0) return current;
  if (remaining <= 5) return 1000;
  if (remaining <= 15) return 500;
  if (remaining <= 25) return 200;
  if (remaining <= 50) return 100;
  return 50;
}

void COverlay::DrawChat(IOverlayCanvas& canvas, IChatQueue* queue, int srcHeight) {
  uint64_t now = Now();
  if (queue && now - m_lastPop > m_paceMs) {
    ROOM_MSG_INFO msg;
    if (queue->Pop(&msg) == 0) {
      if (m_lines.size() >= kMaxLines) m_lines.pop_front();
      m_lines.push_back(msg);
      m_lastPop = now;
      m_paceMs = PaceFor(queue->Count(), m_paceMs);
      if (m_paceMs == 1000) m_lastScroll = now;
    }
  }
  if (m_lines.empty()) return;
  const int step = static_cast<int>(LineHeight() * 1.5);
  int y = srcHeight / 4;
  canvas.Begin();
  for (const auto& m : m_lines) {
    DrawChatLine(canvas, m, y);
    y += step;
  }
  canvas.End();
  now = Now();
  if (now - m_lastScroll >= kScrollMs + 1) {
    if (!m_lines.empty()) m_lines.pop_front();
    m_lastScroll = now;
  }
}

void COverlay::DrawChatLine(IOverlayCanvas& canvas, const ROOM_MSG_INFO& m, int y) {
  const std::u16string type = Field(m.type);
  const bool chat = IEqualsU16(type, u"chat"), gift = IEqualsU16(type, u"gift");
  if (!chat && !gift) return;
  int x = 0;
  auto piece = [&](const std::u16string& text, D3DCOLOR color) {
    canvas.Draw(false, x, y, text, color);
    x += canvas.Measure(false, text);
  };
  if (m.grade >= 11) piece(Field(m.gradeText), kLevel);
  if (chat) {
    piece(Field(m.userName) + u"：", kName);
    piece(Field(m.content), kText);
    return;
  }
  const std::u16string title = Field(m.giftTitle);
  const bool flower = IEqualsU16(title, u"flower") || title == u"鲜花";
  piece(Field(m.userName), kName);
  piece(u" 送出了", kText);
  piece(u"【" + title + u"】" + Field(m.giftNumber) + (flower ? u"朵" : u""), flower ? kFlower : kGift);
}

void CD3DXCanvas::Begin() {
  if (m_sprite) m_sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE);
}

void CD3DXCanvas::End() {
  if (m_sprite) m_sprite->End();
}

void CD3DXCanvas::Draw(bool bold, int x, int y, const std::u16string& text, D3DCOLOR color) {
  ID3DXFont* font = bold ? m_bold : m_regular;
  if (!font || text.empty()) return;
  RECT rc{x, y, x, y};
  font->DrawTextW(m_sprite, text.c_str(), -1, &rc, DT_NOCLIP, color);
}

int CD3DXCanvas::Measure(bool bold, const std::u16string& text) {
  ID3DXFont* font = bold ? m_bold : m_regular;
  if (!font || text.empty()) return 0;
  RECT rc{0, 0, 0, 0};
  font->DrawTextW(nullptr, text.c_str(), -1, &rc, DT_CALCRECT, 0xFFFFFFFFu);
  return rc.right - rc.left;
}

}  // namespace glint
