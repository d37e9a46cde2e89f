// The system device enumerator: device categories, monikers with a display name, property
// bags ("FriendlyName", "Description", "CLSID") and binding to the device's filter. Devices
// come from providers, one or more per category.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/dshow.h"

namespace platform::media {

struct DeviceRecord {
  std::u16string friendlyName;  // empty: the property bag has no "FriendlyName"
  std::u16string description;   // empty: no "Description"
  CLSID clsid = GUID_NULL;      // GUID_NULL: no "CLSID"
  std::u16string displayName;   // the moniker's display name
  // Makes the device's filter when the moniker is bound.
  std::function<HRESULT(IBaseFilter**)> create;
};

class IDeviceProvider {
 public:
  virtual ~IDeviceProvider() = default;
  virtual GUID Category() const = 0;
  // The devices present now; a machine without devices gives an empty list and S_OK.
  virtual HRESULT Enumerate(std::vector<DeviceRecord>* devices) = 0;
};

// An enumerator over the given providers.
HRESULT CreateDeviceEnumerator(std::vector<std::shared_ptr<IDeviceProvider>> providers, ICreateDevEnum** out);

// Process-wide providers that the system device enumerator adds to the built-in ones
// (synthetic devices for tests, devices of plugins).
void RegisterDeviceProvider(const std::shared_ptr<IDeviceProvider>& provider);
void UnregisterDeviceProvider(const std::shared_ptr<IDeviceProvider>& provider);
std::vector<std::shared_ptr<IDeviceProvider>> RegisteredDeviceProviders();

// A fixed list of devices of one category.
class CStaticDeviceProvider : public IDeviceProvider {
 public:
  CStaticDeviceProvider(const GUID& category, std::vector<DeviceRecord> devices)
      : m_category(category), m_devices(std::move(devices)) {}
  GUID Category() const override { return m_category; }
  HRESULT Enumerate(std::vector<DeviceRecord>* devices) override {
    *devices = m_devices;
    return S_OK;
  }

 private:
  GUID m_category;
  std::vector<DeviceRecord> m_devices;
};

}  // namespace platform::media
