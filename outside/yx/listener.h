// CYxEventListenerHelper<T>: binds an element's numbered event to a member handler of T and
// drops every binding when T ends.
#pragma once
#include <string>
#include <vector>

#include "outside/brisk/KrAssert.h"
#include "outside/yx/yx.h"

template <class T>
class CYxEventListenerHelper {
 public:
  using Handler = void (T::*)(IYxElement* sender, YxEventArgs& args);

  CYxEventListenerHelper() = default;
  CYxEventListenerHelper(const CYxEventListenerHelper&) = delete;
  CYxEventListenerHelper& operator=(const CYxEventListenerHelper&) = delete;
  ~CYxEventListenerHelper() { UnlistenAll(); }

  // FALSE (and a report naming the source and line given) when the element is missing or gone.
  BOOL Listen(IYxElement* element, UINT eventId, Handler handler, const char16_t* file = u"YxEventListenerHelper",
              int line = 0) {
    UINT cookie = element ? element->Subscribe(eventId,
                                               [this, handler](IYxElement* sender, YxEventArgs& args) {
                                                 (static_cast<T*>(this)->*handler)(sender, args);
                                               })
                          : 0;
    if (!cookie) {
      KrAssert(u"FALSE", file, line);
      return FALSE;
    }
    m_bindings.push_back(Binding{ComPtr<IYxElement>(element), cookie});
    return TRUE;
  }

  void UnlistenAll() {
    for (auto& b : m_bindings)
      if (b.element) b.element->Unsubscribe(b.cookie);
    m_bindings.clear();
  }

 private:
  struct Binding {
    ComPtr<IYxElement> element;
    UINT cookie;
  };
  std::vector<Binding> m_bindings;
};
