// Capture devices against the test command's sound server, a private one, and synthetic
// cameras of the device enumerator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "engine/CaptureDevices.h"
#include "engine/OrvLiveAdmin.h"
#include "platform/audio/pulse.h"
#include "platform/com/com.h"
#include "platform/video/v4l2_devices.h"
#include "platform/win/text.h"
#include "testbed/common/PrivatePulse.h"
#include "testbed/common/RunTool.h"

namespace {

std::string Text(const WCHAR* s, size_t n) { return platform::Utf16ToUtf8(std::u16string_view(s, platform::WStrLen(s, n))); }

const CAPTUREDEVICEINFO* FindByName(const CAPTUREDEVICEINFO* list, int n, const std::string& name) {
  for (int i = 0; i < n; ++i)
    if (Text(list[i].szFriendlyName, 256) == name) return &list[i];
  return nullptr;
}

// A source of the shared sound server (a copy of "sine_mic") with the given description,
// unloaded at the end.
class TestSource {
 public:
  TestSource(const std::string& tag, const std::string& description) {
    m_name = "orv_t22_" + std::to_string(getpid()) + "_" + tag;
    std::string out;
    if (testbed::RunTool({"pactl", "load-module", "module-remap-source", "source_name=" + m_name, "master=sine_mic",
                          "source_properties=device.description=" + description},
                         &out) == 0)
      m_module = std::stoi(out);
  }
  ~TestSource() {
    if (m_module >= 0) testbed::RunTool({"pactl", "unload-module", std::to_string(m_module)});
  }
  bool Loaded() const { return m_module >= 0; }
  const std::string& Name() const { return m_name; }

 private:
  std::string m_name;
  int m_module = -1;
};

// Cameras of a synthetic backend, present while registered.
class SyntheticCameras {
 public:
  explicit SyntheticCameras(const std::vector<std::string>& names) {
    auto backend = std::make_shared<platform::video::CSyntheticBackend>();
    int i = 0;
    for (const auto& n : names)
      backend->AddDevice({"/dev/video-synth" + std::to_string(i++), n, {{platform::video::kFormatYUYV, 320, 240}}});
    m_provider = platform::video::CreateVideoDeviceProvider(backend);
    platform::media::RegisterDeviceProvider(m_provider);
  }
  ~SyntheticCameras() { Remove(); }
  void Remove() { platform::media::UnregisterDeviceProvider(m_provider); }

 private:
  std::shared_ptr<platform::media::IDeviceProvider> m_provider;
};

TEST(CaptureDevices, SkipListIsExactWithoutRegardToCase) {
  struct {
    const char16_t* name;
    bool skipped;
  } cases[] = {{u"XSplitBroadcaster", true}, {u"xsplitbroadcaster", true}, {u"E2ESOFT VCAM (WDM)", true},
               {u"YY伴侣", true},            {u"XSplitBroadcaster 2", false}, {u"My XSplitBroadcaster", false},
               {u"VHScrCap_HD", false},      {u"", false}};
  for (auto& c : cases) EXPECT_EQ(IsSkippedCaptureDevice(c.name), c.skipped) << Text(c.name, 256);
}

TEST(CaptureDevices, SyntheticCameraListedCheckedAndGoneWhenRemoved) {
  SyntheticCameras cams({"Synthetic Cam", "xsplitbroadcaster", "XSplitBroadcaster 2"});
  // A camera whose property bag has only a description and no class id.
  auto bare = std::make_shared<platform::media::CStaticDeviceProvider>(
      CLSID_VideoInputDeviceCategory,
      std::vector<platform::media::DeviceRecord>{{u"", u"Bare Camera", GUID_NULL, u"/dev/video-bare", nullptr}});
  platform::media::RegisterDeviceProvider(bare);

  auto list = std::make_unique<CAPTUREDEVICELIST>();
  ASSERT_EQ(ListCaptureDevices(list.get(), 1), 0);
  const CAPTUREDEVICEINFO* cam = FindByName(list->VideoDevice, list->nVideoCount, "Synthetic Cam");
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->bValid, CAPTURE_DEVICE_VIDEO);
  EXPECT_EQ(Text(cam->szDisplayName, 512), "/dev/video-synth0");
  EXPECT_EQ(cam->clsid, platform::video::CLSID_VideoCaptureSource);
  EXPECT_EQ(FindByName(list->VideoDevice, list->nVideoCount, "xsplitbroadcaster"), nullptr);
  EXPECT_NE(FindByName(list->VideoDevice, list->nVideoCount, "XSplitBroadcaster 2"), nullptr);
  // A device that cannot be bound fails its check and is left out; the raw enumeration lists
  // it with a zero class id.
  EXPECT_EQ(FindByName(list->VideoDevice, list->nVideoCount, "Bare Camera"), nullptr);
  CAPTUREDEVICEINFO raw[kMaxCaptureDevices];
  int n = EnumVideoDevices(raw);
  const CAPTUREDEVICEINFO* b = FindByName(raw, n, "Bare Camera");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->clsid, GUID_NULL);
  platform::media::UnregisterDeviceProvider(bare);

  CAPTUREDEVICEINFO chosen = *cam;
  EXPECT_EQ(CheckCaptureDevice(&chosen, 0), 0);
  CAPTUREDEVICEINFO other = chosen;
  platform::WStrCopy(other.szDisplayName, 512, u"/dev/video-synth9");
  EXPECT_EQ(CheckCaptureDevice(&other, 0), -4);  // same name, another device
  cams.Remove();
  EXPECT_EQ(CheckCaptureDevice(&chosen, 0), -4);
  EXPECT_EQ(CheckCaptureDevice(nullptr, 0), -1);
  CAPTUREDEVICEINFO empty{};
  EXPECT_EQ(CheckCaptureDevice(&empty, 0), -1);
}

TEST(CaptureDevices, AudioInputDevicesWithTheSkipList) {
  TestSource skipped("skip", "corelscreencapture"), kept("kept", "CorelScreenCapture_HD");
  ASSERT_TRUE(skipped.Loaded() && kept.Loaded());
  auto list = std::make_unique<CAPTUREDEVICELIST>();
  ASSERT_EQ(ListCaptureDevices(list.get(), 1), 0);
  EXPECT_EQ(FindByName(list->AudioDevice, list->nAudioCount, "corelscreencapture"), nullptr);
  const CAPTUREDEVICEINFO* k = FindByName(list->AudioDevice, list->nAudioCount, "CorelScreenCapture_HD");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->bValid, CAPTURE_DEVICE_AUDIO);
  EXPECT_EQ(Text(k->szDisplayName, 512), kept.Name());
  bool sine = false;
  for (int i = 0; i < list->nAudioCount; ++i) {
    std::string display = Text(list->AudioDevice[i].szDisplayName, 512);
    EXPECT_EQ(display.find(".monitor"), std::string::npos);  // monitors are never microphones
    sine = sine || display == "sine_mic";
  }
  EXPECT_TRUE(sine);
  CAPTUREDEVICEINFO chosen = *k;
  EXPECT_EQ(CheckCaptureDevice(&chosen, 1), 0);
  platform::WStrCopy(chosen.szFriendlyName, 256, u"No Such Microphone");
  EXPECT_EQ(CheckCaptureDevice(&chosen, 1), -5);
}

TEST(CaptureDevices, DirectSoundMicrophonesListedUncheckedAndChecked) {
  TestSource skipped("ds", "VHScrCap");
  ASSERT_TRUE(skipped.Loaded());
  COrvLiveAdmin admin(nullptr);  // no MivLiveCodec.ini beside the tests: mode 0
  ASSERT_EQ(admin.MicCaptureMode(), 0);
  EXPECT_EQ(admin.GetAudioVideoCaptureDevice(nullptr), -7);
  auto list = std::make_unique<CAPTUREDEVICELIST>();
  ASSERT_EQ(admin.GetAudioVideoCaptureDevice(list.get()), 0);
  // Every capture device, the skip list not applied, the default entry left out.
  const CAPTUREDEVICEINFO* vh = FindByName(list->AudioDevice, list->nAudioCount, "VHScrCap");
  ASSERT_NE(vh, nullptr);
  EXPECT_EQ(vh->clsid, platform::audio::SourceGuid(skipped.Name()));
  EXPECT_EQ(Text(vh->szDisplayName, 512), "VHScrCap");
  for (int i = 0; i < list->nAudioCount; ++i) EXPECT_NE(list->AudioDevice[i].clsid, GUID_NULL);

  EXPECT_EQ(CheckCaptureDevice(vh, 0), 0);
  GUID sine = platform::audio::SourceGuid("sine_mic");
  EXPECT_EQ(CheckDSoundDevice(&sine), 0);
  GUID none = platform::audio::SourceGuid("no_such_source");
  EXPECT_EQ(CheckDSoundDevice(&none), -5);
  EXPECT_EQ(CheckDSoundDevice(nullptr), -7);

  DSOUNDDEVICELIST ds{};
  GUID g = platform::audio::SourceGuid("x");
  EXPECT_TRUE(DSoundEnumCallback(nullptr, "Primary Sound Capture Driver", "", &ds));
  EXPECT_EQ(ds.nCount, 0);
  for (int i = 0; i < 31; ++i) EXPECT_TRUE(DSoundEnumCallback(&g, "Mic", "pulse", &ds));
  EXPECT_EQ(ds.nCount, 30);
}

TEST(CaptureDevices, SpeakerLoopbackAndItsLoss) {
  EXPECT_EQ(CheckAudioSpeaker(), 0);  // the test command's default sink "speaker"
  testbed::PrivatePulse pulse;
  ASSERT_TRUE(pulse.Ready());
  pulse.Use();
  EXPECT_EQ(CheckAudioSpeaker(), 0);
  ASSERT_TRUE(pulse.Pactl({"unload-module", "module-null-sink"}));
  EXPECT_EQ(CheckAudioSpeaker(), -6);
  GUID sine = platform::audio::SourceGuid("sine_mic");
  EXPECT_EQ(CheckDSoundDevice(&sine), 0);  // the microphone is still there
  ASSERT_TRUE(pulse.Pactl({"unload-module", "module-sine-source"}));
  EXPECT_EQ(CheckDSoundDevice(&sine), -5);
}

}  // namespace
