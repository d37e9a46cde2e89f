// What the main window's periodic timers show: the elapsed time of a recording or broadcast
// (on a monotonic clock, never CPU time) and the upload quality as ten bars with the network tip.
#pragma once
#include <cstdint>
#include <string>

#include "platform/win/types.h"

// Whole seconds from startMs to nowMs (milliseconds of a monotonic clock); 0 when nowMs is
// not after startMs.
int ElapsedSeconds(int64_t startMs, int64_t nowMs);

// s as "%02d:%02d:%02d" (hours, minutes, seconds); a negative s counts as 0.
std::string FormatElapsedTime(int s);

constexpr int kNetworkBarCount = 10;
// Before this many seconds of a broadcast the network tip is left as it is.
constexpr int kNetworkTipGraceSec = 15;
constexpr int kNetworkReportCode = 800;
constexpr const char* kNetworkReportText = "Network exception, nValue == 0.";
constexpr const char* kNetworkBadImage = "platformres:main_frame_edit\\network_bad.png";
constexpr const char* kNetworkNormalImage = "platformres:main_frame_edit\\network_normal.png";
constexpr const char* kNetworkGoodImage = "platformres:main_frame_edit\\network_good.png";
constexpr const char* kNetworkDefaultImage = "platformres:main_frame_edit\\network_default.png";

// The picture of bar (1..10) at upload grade nValue (0..10): the first nValue bars show the
// grade's picture (bad for 1-4, normal for 5-7, good for 8-10), the rest the default picture.
// Null outside those ranges.
const char* NetworkBarImage(int nValue, int bar);

// Where the bars and the network tip are shown (the main window, or a test's recording).
struct INetworkStatusView {
  // bar is 1..10 ("netwok_frame%d").
  virtual void SetNetworkBarImage(int bar, const char* image) = 0;
  virtual bool HasNetworkTip() const = 0;
  virtual void ShowNetworkTip(BOOL bShow) = 0;

 protected:
  ~INetworkStatusView() = default;
};

// The network icon for upload grade nValue. A value outside 0..10 changes nothing (false).
// Once elapsedSec reaches the grace time and the tip exists: a grade of at most 4 during a
// live broadcast shows the tip (grade 0 also sends report 800), anything else hides it.
bool ShowNetworkStatus(int nValue, int elapsedSec, bool liveRunning, INetworkStatusView& view);
