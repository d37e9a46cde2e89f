// The settings dialog on the stand: `OrvUiStand settings` and the `set` button open it;
// --synthetic-camera adds a camera of one fixed colour to the devices the engine finds.
#include <memory>

#include "app/ui/config/MainConfigDlg.h"
#include "platform/media/devenum.h"
#include "platform/video/v4l2_devices.h"
#include "platform/video/video_device.h"
#include "testbed/uistand/UiStand.h"

namespace {

using uistand::Context;
using uistand::Phase;

// The synthetic camera: 320x240 BGR frames of one grey (0x5A in every byte).
constexpr uint8_t kSyntheticCameraValue = 0x5A;

int OpenSettings(Context& ctx) {
  CMainConfigDlg dlg(&ctx.host);
  return dlg.Create();
}

[[maybe_unused]] const bool registered = [] {
  uistand::OnPhase(Phase::BeforeEngine, [](Context& ctx) {
    if (!ctx.Flag("synthetic-camera")) return;
    auto backend = std::make_shared<platform::video::CSyntheticBackend>();
    backend->AddFixedDevice({"/synthetic/stand", "Synthetic Camera", {{platform::video::kFormatBGR24, 320, 240, 30, 1}}},
                            kSyntheticCameraValue);
    // Registered for the life of the process.
    static std::shared_ptr<platform::media::IDeviceProvider> provider =
        platform::video::CreateVideoDeviceProvider(backend);
    platform::media::RegisterDeviceProvider(provider);
  });
  uistand::RegisterWindow("settings", OpenSettings);
  uistand::BindButton(u"set", [](Context& ctx) { uistand::Closed("settings", OpenSettings(ctx)); });
  return true;
}();

}  // namespace
