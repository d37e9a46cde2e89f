#include "platform/audio/pulse.h"

#include <gtest/gtest.h>

#include "platform/audio/pulse_devices.h"
#include "platform/win/text.h"

namespace {

// Needs the test command's sound server: sink "speaker" (default) and source "sine_mic".
TEST(PulseSources, ListsSourcesMonitorsAndStableGuids) {
  std::vector<platform::audio::PulseSourceInfo> sources;
  std::string error;
  ASSERT_TRUE(platform::audio::EnumerateSources(&sources, &error)) << error;
  const platform::audio::PulseSourceInfo *sine = nullptr, *monitor = nullptr;
  for (auto& s : sources) {
    if (s.name == "sine_mic") sine = &s;
    if (s.name == "speaker.monitor") monitor = &s;
  }
  ASSERT_TRUE(sine && monitor);
  EXPECT_FALSE(sine->isMonitor);
  EXPECT_TRUE(monitor->isMonitor);
  EXPECT_FALSE(sine->description.empty());
  EXPECT_EQ(sine->guid, platform::audio::SourceGuid("sine_mic"));
  EXPECT_NE(sine->guid, monitor->guid);
  EXPECT_EQ(platform::GuidToString(platform::audio::SourceGuid("sine_mic")),
            platform::GuidToString(platform::audio::SourceGuid(std::string("sine_") + "mic")));
  EXPECT_EQ(platform::audio::DefaultSinkMonitor(&error), "speaker.monitor") << error;

  // Audio input devices: microphones only, named by description, displayed by source name.
  std::vector<platform::media::DeviceRecord> devices;
  ASSERT_EQ(platform::audio::PulseDeviceProvider()->Enumerate(&devices), S_OK);
  bool found = false;
  for (auto& d : devices) {
    EXPECT_NE(d.displayName, u"speaker.monitor");
    if (d.displayName == u"sine_mic") {
      found = true;
      EXPECT_EQ(d.friendlyName, platform::Utf8ToUtf16(sine->description));
      EXPECT_EQ(d.clsid, platform::audio::CLSID_PulseAudioCapture);
    }
  }
  EXPECT_TRUE(found);
}

TEST(PulseSources, NoServerIsAnErrorForTheListAndNoDevices) {
  std::string saved = getenv("PULSE_SERVER") ? getenv("PULSE_SERVER") : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/orv-pulse-socket", 1);
  std::vector<platform::audio::PulseSourceInfo> sources;
  std::string error;
  EXPECT_FALSE(platform::audio::EnumerateSources(&sources, &error, 1000));
  EXPECT_FALSE(error.empty());
  std::vector<platform::media::DeviceRecord> devices;
  EXPECT_EQ(platform::audio::PulseDeviceProvider()->Enumerate(&devices), S_OK);
  EXPECT_TRUE(devices.empty());
  if (saved.empty())
    unsetenv("PULSE_SERVER");
  else
    setenv("PULSE_SERVER", saved.c_str(), 1);
}

}  // namespace
