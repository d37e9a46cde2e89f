#include "app/core/MainWndStatus.h"

#include <cstdio>

#include "app/core/ServiceQuery.h"
#include "platform/win/time.h"

namespace {
int64_t SystemMonotonicMs() { return static_cast<int64_t>(platform::GetTickCount64()); }
}  // namespace

CElapsedClock::CElapsedClock(MonotonicClockMs clock) { SetClock(std::move(clock)); }

void CElapsedClock::SetClock(MonotonicClockMs clock) {
  m_clock = clock ? std::move(clock) : MonotonicClockMs(SystemMonotonicMs);
}

void CElapsedClock::Start() {
  m_startMs = m_clock();
  m_started = true;
}

int CElapsedClock::Seconds() const {
  if (!m_started) return 0;
  const int64_t ms = m_clock() - m_startMs;
  if (ms <= 0) return 0;
  const int64_t s = ms / 1000;
  return s > INT32_MAX ? INT32_MAX : static_cast<int>(s);
}

std::string FormatElapsedTime(int s) {
  if (s < 0) s = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, (s % 3600) / 60, s % 60);
  return text;
}

const char* NetworkBarImage(int nValue, int bar) {
  if (nValue < 0 || nValue > kNetworkBarCount || bar < 1 || bar > kNetworkBarCount) return nullptr;
  if (bar > nValue) return kNetworkDefaultImage;
  if (nValue <= 4) return kNetworkBadImage;
  if (nValue <= 7) return kNetworkNormalImage;
  return kNetworkGoodImage;
}

bool ShowNetworkStatus(int nValue, int elapsedSec, bool liveRunning, INetworkStatusView& view) {
  if (nValue < 0 || nValue > kNetworkBarCount) return false;
  for (int bar = 1; bar <= kNetworkBarCount; ++bar) view.SetNetworkBarImage(bar, NetworkBarImage(nValue, bar));
  if (view.HasNetworkTip() && elapsedSec >= kNetworkTipGraceSec) {
    if (nValue <= 4 && liveRunning) {
      view.ShowNetworkTip(TRUE);
      if (nValue == 0) SendUsageReport(kNetworkReportCode, kNetworkReportText);
    } else {
      view.ShowNetworkTip(FALSE);
    }
  }
  return true;
}
