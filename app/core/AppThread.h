// Background threads of the main program: each runs one task and stops when asked. A task waits
// only through its CStopSignal (or polls it), so a stop ends every wait at once.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/types.h"

class CStopSignal {
 public:
  void RequestStop();
  bool StopRequested() const;
  // Waits up to ms milliseconds; true when a stop was requested (before or during the wait).
  bool WaitFor(DWORD ms);
  // Set by RequestStop: for code that polls a flag (HTTP requests in flight).
  const std::atomic<bool>* AbortFlag() const { return &m_stopFlag; }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_stop = false;
  std::atomic<bool> m_stopFlag{false};
};

using AppTask = std::function<void(CStopSignal& stop)>;

class CAppThread {
 public:
  // Starts task on a new thread.
  CAppThread(std::string name, AppTask task);
  // Stop() and Join().
  ~CAppThread();
  CAppThread(const CAppThread&) = delete;
  CAppThread& operator=(const CAppThread&) = delete;

  void Stop() { m_stop.RequestStop(); }
  void Join();
  const std::string& Name() const { return m_name; }

 private:
  std::string m_name;
  CStopSignal m_stop;
  std::thread m_thread;
};
