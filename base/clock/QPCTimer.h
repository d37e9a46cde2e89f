// The frame clock: time since a start point in 100-nanosecond units from the performance
// counter, waits with better than millisecond precision, and the pacing loop of every
// thread that produces frames at a frame rate.
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "platform/win/types.h"

class CAppLog;

#define QPC_CLOCK_GO_BACKWARD (-2)

// Where a CQPCTimer reads its counter and how it waits; tests give a fake one.
class IQPCSource {
 public:
  virtual ~IQPCSource() = default;
  virtual BOOL QueryPerformanceFrequency(LONGLONG* frequency) = 0;
  virtual BOOL QueryPerformanceCounter(LONGLONG* counter) = 0;
  // Returns once the counter has reached `deadline` (an absolute counter value).
  virtual void WaitUntilCounter(LONGLONG deadline) = 0;
};

// The monotonic clock of the system; waits sleep to an absolute deadline.
IQPCSource* SystemQPCSource();

class CQPCTimer {
 public:
  // Reads the frequency and the counter once; the clock is not started. A null source
  // is the system clock.
  explicit CQPCTimer(IQPCSource* source = nullptr);

  // Starts (or restarts) the clock now.
  void Start();
  // Time since the start in 100-ns units into *out. 0; -1 no out place or not started (0
  // written); QPC_CLOCK_GO_BACKWARD when the counter is more than 500 ticks below the
  // previous reading (the time is still written); -3 counter not usable (0 written).
  int GetDur100NSFromStart(LONGLONG* out);
  // Waits `duration` 100-ns units. 0, or -3 when the counter is not usable.
  int SleepFor100NS(ULONGLONG duration);

  LONGLONG m_llFrequency = 0;
  LONGLONG m_llStart = 0;
  LONGLONG m_llLast = 0;
  BOOL m_bValid = TRUE;

 private:
  IQPCSource* m_pSource;
};

// Frames per second of a frame-rate index: 0..4 give 10, 15, 20, 25, 30; any other 15.
int FrameRateFromIndex(int index);

// The pacing loop of a frame thread: frame n is due n / rate seconds after the start; a
// frame up to 100 ms late is produced at once, a later one moves the schedule instead of
// producing a burst; a rate change or a clock running backwards restarts the schedule.
class CFramePacer {
 public:
  // pszName is the thread's class and method name for the log lines; a null log is the
  // module's g_AppLog, a null source the system clock.
  explicit CFramePacer(const char* pszName, IQPCSource* source = nullptr, CAppLog* log = nullptr);

  // Runs passes until `stop` is set or the clock fails. getFrameRate gives the current
  // rate before each pass; produceFrame does the thread's work for one frame.
  void Run(const std::atomic<bool>& stop, const std::function<int()>& getFrameRate,
           const std::function<void()>& produceFrame);
  // One pass at `frameRate`; false when the thread must end (the clock failed).
  bool Pass(int frameRate, const std::function<void()>& produceFrame);
  // For a thread that logs its own begin line at frameRate: the first pass then logs none.
  void SkipBeginLine(int frameRate) {
    m_bFirst = false;
    m_nLastFrameRate = frameRate;
  }

  CQPCTimer& Timer() { return m_timer; }
  double FrameCount() const { return m_dFrameCount; }

 private:
  std::string m_szName;
  CAppLog* m_pLog;
  CQPCTimer m_timer;
  double m_dFrameCount = 0;
  int m_nLastFrameRate = 0;
  bool m_bFirst = true;
  bool m_bRestart = true;
};
