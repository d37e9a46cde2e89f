// A timer sink owned by its window: every tick goes to the window's handler. Not counted: the
// owner erases its timers before it goes.
#pragma once
#include <functional>
#include <utility>

#include "outside/brisk/KrTimer.h"

class COwnedTimerSink : public IKrTimerCallback {
 public:
  explicit COwnedTimerSink(std::function<void(UINT)> onTimer) : m_onTimer(std::move(onTimer)) {}
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnTimer(UINT id) override {
    m_onTimer(id);
    return S_OK;
  }

 private:
  std::function<void(UINT)> m_onTimer;
};
