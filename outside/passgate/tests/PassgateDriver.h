// Test pieces for the sign-on component: the library loaded from the program folder, a
// posted-call dispatcher run by the test's thread, and a recording receiver.
#pragma once
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/passgate/Passgate.h"

namespace passgatetest {

inline std::string LibraryPath() {
  const char* bin = std::getenv("ORV_BIN_DIR");
  return std::string(bin ? bin : ".") + "/libPassgate.so";
}

// A new API object from the library, or null.
inline ComPtr<IPassgateApi> CreateApi() {
  ComPtr<IPassgateApi> api;
  HMODULE lib = CoLoadLibrary(LibraryPath(), TRUE);
  if (!lib) return api;
  auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(lib, "DllGetClassObject"));
  ComPtr<IClassFactory> factory;
  if (get && SUCCEEDED(get(CLSID_PassgateApi, IID_IClassFactory, factory.ReleaseAndGetVoid())))
    factory->CreateInstance(nullptr, IID_IPassgateApi, api.ReleaseAndGetVoid());
  return api;
}

class Dispatcher {
 public:
  PassgatePostFn Fn() {
    return [this](std::function<void()> call) {
      std::lock_guard<std::mutex> g(m_lock);
      m_calls.push_back(std::move(call));
      m_cv.notify_all();
    };
  }
  // Runs posted calls on this thread until pred holds or seconds pass.
  template <class Pred>
  bool RunUntil(double seconds, Pred pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
      std::unique_lock<std::mutex> g(m_lock);
      if (!m_cv.wait_until(g, end, [&] { return !m_calls.empty(); })) return pred();
      auto call = std::move(m_calls.front());
      m_calls.pop_front();
      g.unlock();
      call();
    }
    return true;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::deque<std::function<void()>> m_calls;
};

struct Notice {
  DWORD command;
  std::string bytes;
  std::thread::id thread;
};

struct Recorder : IPassgateNotify {
  void OnPassgateNotify(DWORD command, const BYTE* data, UINT size) override {
    got.push_back({command, std::string(reinterpret_cast<const char*>(data), size), std::this_thread::get_id()});
  }
  std::vector<Notice> got;
};

}  // namespace passgatetest
