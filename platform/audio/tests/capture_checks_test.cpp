#include "platform/audio/capture_checks.h"

#include <gtest/gtest.h>

#include "platform/audio/pulse.h"
#include "testbed/common/PrivatePulse.h"

namespace {

using platform::audio::CaptureCheck;

// The test command's sound server: "sine_mic" and the default sink "speaker".
TEST(CaptureChecks, EndpointsAndFormatChecksOnTheTestServer) {
  std::vector<platform::audio::CaptureEndpoint> eps;
  std::string error;
  ASSERT_TRUE(platform::audio::EnumerateCaptureEndpoints(&eps, &error)) << error;
  ASSERT_GE(eps.size(), 2u);
  EXPECT_FALSE(eps[0].hasGuid);  // the system default comes first, without a GUID
  bool sine = false;
  for (size_t i = 1; i < eps.size(); ++i) {
    EXPECT_TRUE(eps[i].hasGuid);
    EXPECT_EQ(eps[i].guid, platform::audio::SourceGuid(eps[i].name));
    EXPECT_EQ(eps[i].name.find(".monitor"), std::string::npos);
    sine = sine || eps[i].name == "sine_mic";
  }
  EXPECT_TRUE(sine);

  EXPECT_EQ(platform::audio::CheckSourceCapture("sine_mic", 44100, 2, 882000, &error), CaptureCheck::Ok) << error;
  EXPECT_EQ(platform::audio::CheckSourceCapture("no_such_source", 44100, 2, 882000), CaptureCheck::NoDevice);
  EXPECT_EQ(platform::audio::CheckSourceCapture("sine_mic", 44100, 0, 882000), CaptureCheck::FormatRefused);
  EXPECT_EQ(platform::audio::CheckDefaultSinkLoopback(&error), CaptureCheck::Ok) << error;
}

TEST(CaptureChecks, LoopbackWithoutADefaultSinkOrServer) {
  testbed::PrivatePulse pulse;
  ASSERT_TRUE(pulse.Ready());
  pulse.Use();
  std::string error;
  EXPECT_EQ(platform::audio::CheckDefaultSinkLoopback(&error), CaptureCheck::Ok) << error;
  ASSERT_TRUE(pulse.Pactl({"unload-module", "module-null-sink"}));
  EXPECT_EQ(platform::audio::CheckDefaultSinkLoopback(&error), CaptureCheck::NoDevice);
  setenv("PULSE_SERVER", "unix:/nonexistent/orv-pulse", 1);
  EXPECT_EQ(platform::audio::CheckDefaultSinkLoopback(&error, 1000), CaptureCheck::NoDevice);
  EXPECT_EQ(platform::audio::CheckSourceCapture("sine_mic", 44100, 2, 882000, &error, 1000), CaptureCheck::NoDevice);
}

}  // namespace
