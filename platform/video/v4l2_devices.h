// Video capture devices as DirectShow video input devices, and their capture filter.
#pragma once
#include <memory>
#include <string>

#include "platform/media/devenum.h"
#include "platform/video/video_device.h"

namespace platform::video {

// Class id of the capture filter (the devices' "CLSID").
inline constexpr CLSID CLSID_VideoCaptureSource =
    MakeGuid(0x3c8f1a27, 0x9b6d, 0x4e02, 0x8d, 0x4a, 0x51, 0xe7, 0x2b, 0x90, 0x6c, 0x13);

// The video input category from a backend: card name as "FriendlyName", device path as the
// moniker's display name.
std::shared_ptr<media::IDeviceProvider> CreateVideoDeviceProvider(std::shared_ptr<IVideoBackend> backend);
// The same over V4L2.
std::shared_ptr<media::IDeviceProvider> V4L2DeviceProvider();

// A capture filter with one output pin "Capture" that offers the device's formats (YUY2,
// MJPG, dvsd, RGB24) and pushes frames time-stamped in stream time.
HRESULT CreateVideoCaptureFilter(std::shared_ptr<IVideoBackend> backend, const VideoDeviceInfo& device,
                                 const std::u16string& name, IBaseFilter** filter);

}  // namespace platform::video
