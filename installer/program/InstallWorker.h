// The download-and-install engine behind IJexInstallDealer::Install, as the class sees it.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/com/com.h"

namespace jex {

// Runs a call on the main thread (queued after what is already waiting there).
using MainThreadPoster = std::function<void(std::function<void()>)>;

class IInstallWorker {
 public:
  virtual ~IInstallWorker() = default;
  // Starts the work; states reach callback's Invoke (dispid 0) on the main thread.
  // callbackType is the variant type of callback (VT_DISPATCH). Always 0.
  virtual int DownloadSetup(const std::u16string& product, const std::u16string& setupParams, int wait,
                            VARENUM callbackType, IDispatch* callback) = 0;
  // Stops the work and drops the callback.
  virtual void UnInit() = 0;
};

using InstallWorkerFactory = std::function<std::unique_ptr<IInstallWorker>(MainThreadPoster)>;

// Calls DownloadCallBack through IDispatch::Invoke as the worker's hidden window does:
// dispid 0, IID_NULL, locale 2048, a method call with rgvarg[1] = state (VT_I4) and
// rgvarg[0] = text (VT_BSTR).
HRESULT InvokeDownloadCallBack(IDispatch* callback, LONG state, const std::u16string& text);

}  // namespace jex
