// A short-lived connection to the sound server on a private main loop (used inside
// platform/audio only).
#pragma once
#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace platform::audio {

// Errors of a connection attempt that a moment later may not recur (a busy server).
inline bool RetryableOpenError(int err) { return err == PA_ERR_CONNECTIONREFUSED || err == PA_ERR_TIMEOUT; }

// pa_simple_new, tried again a few times (about 1.5 s in all) while the server refuses.
inline pa_simple* NewSimpleStream(pa_stream_direction_t dir, const char* device, const char* streamName,
                                  const pa_sample_spec* ss, const pa_buffer_attr* attr, int* err) {
  pa_simple* s = nullptr;
  for (int attempt = 0, pauseMs = 100;; ++attempt, pauseMs *= 2) {
    *err = 0;
    s = pa_simple_new(nullptr, "OrvLive", dir, device, streamName, ss, nullptr, attr, err);
    if (s || attempt == 4 || !RetryableOpenError(*err)) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
}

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

  // A refused connection (a busy server's full listen queue) is tried again until the deadline.
  bool Connect(std::string* error) {
    for (int pauseMs = 50;; pauseMs = std::min(pauseMs * 2, 400)) {
      if (!m_context) return Fail(error, "cannot create a PulseAudio context");
      int err = PA_OK;
      if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        err = pa_context_errno(m_context);
      } else {
        const bool ok = Until([&] {
          pa_context_state_t s = pa_context_get_state(m_context);
          return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (!ok) return Fail(error, "PulseAudio server did not answer in time");
        if (pa_context_get_state(m_context) == PA_CONTEXT_READY) return true;
        err = pa_context_errno(m_context);
      }
      const auto left = m_deadline - std::chrono::steady_clock::now();
      if (!RetryableOpenError(err) || left <= std::chrono::milliseconds(pauseMs)) return Fail(error, pa_strerror(err));
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      pa_context_disconnect(m_context);
      pa_context_unref(m_context);
      m_context = pa_context_new(pa_mainloop_get_api(m_loop), "OrvLive");
    }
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
