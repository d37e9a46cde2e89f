// The in-game overlay drawn over every presented frame of a Direct3D 9 game after the frame
// was handed over: the status block, the screenshot confirmation and the room chat, paced so
// that a burst of messages scrolls faster than a trickle. Drawing goes through a canvas, so the
// line selection and pacing run without a device.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "hook/room/RoomRecords.h"
#include "platform/d3d9/d3dx9.h"

namespace glint {

// A colour component 0.0 to 1.0 as a byte (>= 1: 255, <= 0: 0, else c x 255 + 0.5 truncated).
BYTE ColorByte(float c);
// Alpha, red, green, blue as one 32-bit colour.
D3DCOLOR OverlayColor(float r, float g, float b, float a);

// Font height of the overlay for a back buffer of this width (the previous height above 1920).
int OverlayFontHeight(int backBufferWidth, int previousHeight);

// Where the overlay draws: text at a point without clipping, text widths, sprite batches.
class IOverlayCanvas {
 public:
  virtual ~IOverlayCanvas() = default;
  virtual void Begin() = 0;
  virtual void End() = 0;
  // bold: the status font, else the chat font.
  virtual void Draw(bool bold, int x, int y, const std::u16string& text, D3DCOLOR color) = 0;
  virtual int Measure(bool bold, const std::u16string& text) = 0;
};

// The room's message queue as the overlay reads it.
class IChatQueue {
 public:
  virtual ~IChatQueue() = default;
  // 0 with the oldest message (removed from the queue), -1 when there is none.
  virtual int Pop(ROOM_MSG_INFO* out) = 0;
  virtual unsigned Count() = 0;
};

// What the status block shows (from the shared state and the message thread).
struct OverlayStatus {
  int nCurStatus = 0;
  int nLiveRecordType = 0;
  int bDisplayPause = 0;
  int bEnableChat = 0;
  double dUploadSpeed = 0;
  int nOnlineCount = 0;
};

class COverlay {
 public:
  static constexpr size_t kMaxLines = 10;
  static constexpr uint64_t kScrollMs = 10000;
  static constexpr int kSnapshotFrames = 50;
  using Clock = std::function<uint64_t()>;  // milliseconds

  // clock: null for the system's tick count.
  explicit COverlay(Clock clock = nullptr);

  int FontHeight() const { return m_fontHeight; }
  void SetFontHeight(int h) { m_fontHeight = h; }

  // The room message thread started: its first message waits a pace from now.
  void ChatStarted() { m_lastPop = Now(); }

  void StartSnapshot() { m_snapRunning = true; }
  bool SnapshotRunning() const { return m_snapRunning; }

  // The status block (state, upload speed, online count, screenshot confirmation).
  void DrawStatus(IOverlayCanvas& canvas, const OverlayStatus& s);
  // The screenshot confirmation alone (status block off); nothing when it is not running.
  void DrawSnapshot(IOverlayCanvas& canvas, const OverlayStatus& s);
  // One chat pass: pop at the pace, draw the display list from y = srcHeight / 4, scroll.
  void DrawChat(IOverlayCanvas& canvas, IChatQueue* queue, int srcHeight);

  const std::deque<ROOM_MSG_INFO>& Lines() const { return m_lines; }
  void ClearLines() { m_lines.clear(); }
  uint64_t PaceMs() const { return m_paceMs; }
  // Pace for the number of messages still queued (0: unchanged).
  static uint64_t PaceFor(unsigned remaining, uint64_t current);

 private:
  int LineHeight() const { return m_fontHeight < 10 ? 10 : m_fontHeight; }
  void DrawChatLine(IOverlayCanvas& canvas, const ROOM_MSG_INFO& m, int y);
  void CountSnapshotFrame(int* counter);
  uint64_t Now() const { return m_clock(); }

  Clock m_clock;
  int m_fontHeight = 15;
  bool m_snapRunning = false;
  int m_snapFramesStatus = 0;
  int m_snapFramesAlone = 0;
  std::deque<ROOM_MSG_INFO> m_lines;
  uint64_t m_paceMs = 1000;
  uint64_t m_lastPop = 0;
  uint64_t m_lastScroll = 0;
};

// The canvas of a Direct3D 9 device: D3DX fonts drawn through one sprite batch.
class CD3DXCanvas final : public IOverlayCanvas {
 public:
  CD3DXCanvas(ID3DXFont* bold, ID3DXFont* regular, ID3DXSprite* sprite) : m_bold(bold), m_regular(regular), m_sprite(sprite) {}
  void Begin() override;
  void End() override;
  void Draw(bool bold, int x, int y, const std::u16string& text, D3DCOLOR color) override;
  int Measure(bool bold, const std::u16string& text) override;

 private:
  ID3DXFont* m_bold;
  ID3DXFont* m_regular;
  ID3DXSprite* m_sprite;
};

}  // namespace glint
