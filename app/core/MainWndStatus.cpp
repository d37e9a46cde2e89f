#include "app/core/MainWndStatus.h"

#include <cstdio>

#include "app/core/ServiceQuery.h"

int ElapsedSeconds(int64_t startMs, int64_t nowMs) {
  if (nowMs <= startMs) return 0;
  const int64_t s = (nowMs - startMs) / 1000;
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
