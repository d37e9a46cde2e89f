// Interval timers on the UI thread (the thread of the QCoreApplication), over QTimer.
#pragma once
#include "outside/brisk/KrString.h"

// {6B1E9F3A-2C54-4D1B-9E1A-7F0C3B8D2A41}
inline constexpr IID IID_IKrTimerCallback =
    MakeGuid(0x6B1E9F3A, 0x2C54, 0x4D1B, 0x9E, 0x1A, 0x7F, 0x0C, 0x3B, 0x8D, 0x2A, 0x41);

// The sink of a timer: IUnknown, then the timer method taking the id.
struct IKrTimerCallback : IUnknown {
  virtual HRESULT OnTimer(UINT id) = 0;
};

class KR_API KrTimer {
 public:
  // Calls sink->OnTimer(id) every `milliseconds` on the UI thread until EraseTimerCallback.
  // Arming a (sink, id) pair that is already armed restarts it with the new interval. The
  // timer holds a reference on the sink while armed. Called from another thread, the request
  // is handed to the UI thread. FALSE without a sink or without a QCoreApplication.
  static BOOL SetInterval(UINT milliseconds, IKrTimerCallback* sink, UINT id);
  // Stops (sink, id); a handler may erase its own timer or any other. TRUE when one was armed
  // (from another thread: TRUE when the request was handed over).
  static BOOL EraseTimerCallback(IKrTimerCallback* sink, UINT id);
  // Stops every timer (at exit).
  static void EraseAll();
  static bool IsArmed(IKrTimerCallback* sink, UINT id);
  // The interval of an armed (sink, id) in milliseconds; 0 when it is not armed. UI thread.
  static UINT GetInterval(IKrTimerCallback* sink, UINT id);
};
