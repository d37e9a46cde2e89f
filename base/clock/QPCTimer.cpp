#include "base/clock/QPCTimer.h"

#include <time.h>

#include <cerrno>

#include "base/log/AppLog.h"
#include "platform/win/time.h"

namespace {

constexpr double k100NSPerSecond = 10000000.0;
// A reading this many ticks below the previous one counts as the counter running backwards.
constexpr LONGLONG kBackwardTicks = 500;
// A frame later than this (100-ns units) moves the schedule instead of being caught up.
constexpr LONGLONG kResyncLate = 1000000;

class SystemSource : public IQPCSource {
 public:
  BOOL QueryPerformanceFrequency(LONGLONG* frequency) override {
    return platform::QueryPerformanceFrequency(frequency);
  }
  BOOL QueryPerformanceCounter(LONGLONG* counter) override { return platform::QueryPerformanceCounter(counter); }
  // The counter is CLOCK_MONOTONIC in nanoseconds: sleep to the absolute deadline.
  void WaitUntilCounter(LONGLONG deadline) override {
    if (deadline <= 0) return;
    timespec ts{static_cast<time_t>(deadline / 1000000000LL), static_cast<long>(deadline % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }
};

}  // namespace

IQPCSource* SystemQPCSource() {
  static SystemSource source;
  return &source;
}

CQPCTimer::CQPCTimer(IQPCSource* source) : m_pSource(source ? source : SystemQPCSource()) {
  LONGLONG counter = 0;
  if (!m_pSource->QueryPerformanceFrequency(&m_llFrequency) || m_llFrequency <= 0 ||
      !m_pSource->QueryPerformanceCounter(&counter)) {
    m_bValid = FALSE;
    g_AppLog.Write(LOG_DETAIL, "CQPCTimer::QueryPerformanceFrequency fail!");
  }
}

void CQPCTimer::Start() {
  m_llLast = 0;
  m_pSource->QueryPerformanceCounter(&m_llStart);
}

int CQPCTimer::GetDur100NSFromStart(LONGLONG* out) {
  if (!out) return -1;
  if (m_llStart == 0) {
    *out = 0;
    return -1;
  }
  if (!m_bValid) {
    *out = 0;
    return -3;
  }
  LONGLONG now = 0;
  m_pSource->QueryPerformanceCounter(&now);
  int result = now < m_llLast - kBackwardTicks ? QPC_CLOCK_GO_BACKWARD : 0;
  m_llLast = now;
  *out = static_cast<LONGLONG>(static_cast<double>(now - m_llStart) / static_cast<double>(m_llFrequency) *
                               k100NSPerSecond);
  return result;
}

int CQPCTimer::SleepFor100NS(ULONGLONG duration) {
  if (!m_bValid) {
    // Without a counter only the whole milliseconds from 16 on are slept.
    ULONGLONG ms = duration / 10000;
    if (ms >= 16) platform::Sleep(static_cast<DWORD>(ms));
    return -3;
  }
  LONGLONG start = 0;
  m_pSource->QueryPerformanceCounter(&start);
  if (duration == 0) return 0;
  __int128 ticks = static_cast<__int128>(duration) * m_llFrequency / 10000000;
  __int128 deadline = static_cast<__int128>(start) + ticks;
  if (deadline > INT64_MAX) deadline = INT64_MAX;
  m_pSource->WaitUntilCounter(static_cast<LONGLONG>(deadline));
  return 0;
}

int FrameRateFromIndex(int index) {
  static const int kRates[] = {10, 15, 20, 25, 30};
  return index >= 0 && index < 5 ? kRates[index] : 15;
}

CFramePacer::CFramePacer(const char* pszName, IQPCSource* source, CAppLog* log)
    : m_szName(pszName ? pszName : ""), m_pLog(log ? log : &g_AppLog), m_timer(source) {}

void CFramePacer::Run(const std::atomic<bool>& stop, const std::function<int()>& getFrameRate,
                      const std::function<void()>& produceFrame) {
  while (!stop.load(std::memory_order_acquire)) {
    if (!Pass(getFrameRate(), produceFrame)) break;
  }
}

bool CFramePacer::Pass(int frameRate, const std::function<void()>& produceFrame) {
  if (frameRate <= 0) frameRate = FrameRateFromIndex(-1);
  if (m_bFirst) {
    m_pLog->Write(LOG_TRACE, "%s begin frame rate:%d", m_szName.c_str(), frameRate);
    m_bFirst = false;
  } else if (frameRate != m_nLastFrameRate) {
    m_pLog->Write(LOG_TRACE, "%s change frame rate: %d", m_szName.c_str(), frameRate);
    m_bRestart = true;
  }
  m_nLastFrameRate = frameRate;

  if (m_bRestart) {
    if (m_timer.m_bValid) m_timer.Start();
    m_dFrameCount = 0;
    m_bRestart = false;
  }

  LONGLONG elapsed = 0;
  int ret = m_timer.GetDur100NSFromStart(&elapsed);
  if (ret == QPC_CLOCK_GO_BACKWARD) {
    m_pLog->Write(LOG_ERROR, "%s GetDur100NSFromStart fail. nRet == QPC_CLOCK_GO_BACKWARD.", m_szName.c_str());
    m_bRestart = true;
    return true;
  }
  if (ret != 0) {
    m_pLog->Write(LOG_ERROR, "%s GetDur100NSFromStart fail. nRet = %d.", m_szName.c_str(), ret);
    return false;
  }

  const LONGLONG due = static_cast<LONGLONG>(m_dFrameCount / frameRate * k100NSPerSecond);
  if (elapsed < due) {
    m_timer.SleepFor100NS(static_cast<ULONGLONG>(due - elapsed));
  } else if (elapsed - due > kResyncLate) {
    m_dFrameCount = static_cast<double>(elapsed) / k100NSPerSecond * frameRate;
  }
  if (produceFrame) produceFrame();
  m_dFrameCount += 1;
  return true;
}
