// A short-lived connection to the sound server on a private main loop (used inside
// platform/audio only).
#pragma once
#include <pulse/error.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace platform::audio {

// A short-lived connection to the server on a private main loop, every wait bounded.
class Connection {
 public:
  explicit Connection(int timeoutMs)
      : m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {
    m_loop = pa_mainloop_new();
    if (m_loop) m_context = pa_context_new(pa_mainloop_get_api(m_loop), "OrvLive");
  }
  ~Connection() {
    if (m_context) {
      pa_context_disconnect(m_context);
      pa_context_unref(m_context);
    }
    if (m_loop) pa_mainloop_free(m_loop);
  }

  bool Connect(std::string* error) {
    if (!m_context) return Fail(error, "cannot create a PulseAudio context");
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return Fail(error, pa_strerror(pa_context_errno(m_context)));
    bool ok = Until([&] {
      pa_context_state_t s = pa_context_get_state(m_context);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!ok) return Fail(error, "PulseAudio server did not answer in time");
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
      return Fail(error, pa_strerror(pa_context_errno(m_context)));
    return true;
  }

  // Runs the loop until done() or the deadline; false at the deadline.
  template <class F>
  bool Until(F done) {
    while (!done()) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(m_loop, static_cast<int>(std::min<int64_t>(left.count(), 100000))) < 0) return false;
      if (pa_mainloop_poll(m_loop) < 0) return false;
      if (pa_mainloop_dispatch(m_loop) < 0) return false;
    }
    return true;
  }

  // Waits for an operation to finish; false at the deadline (the operation is cancelled).
  bool Wait(pa_operation* op, std::string* error) {
    if (!op) return Fail(error, pa_strerror(pa_context_errno(m_context)));
    bool ok = Until([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (!ok) pa_operation_cancel(op);
    pa_operation_unref(op);
    return ok ? true : Fail(error, "PulseAudio server did not answer in time");
  }

  pa_context* Context() { return m_context; }

 private:
  static bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
  }
  std::chrono::steady_clock::time_point m_deadline;
  pa_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
};

}  // namespace platform::audio
