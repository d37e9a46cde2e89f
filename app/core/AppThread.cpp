#include "app/core/AppThread.h"

#include <chrono>

void CStopSignal::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_stopFlag = true;
  m_cv.notify_all();
}

bool CStopSignal::StopRequested() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stop;
}

bool CStopSignal::WaitFor(DWORD ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
}

CAppThread::CAppThread(std::string name, AppTask task) : m_name(std::move(name)) {
  if (task) m_thread = std::thread([this, task = std::move(task)] { task(m_stop); });
}

CAppThread::~CAppThread() {
  Stop();
  Join();
}

void CAppThread::Join() {
  if (m_thread.joinable()) m_thread.join();
}
