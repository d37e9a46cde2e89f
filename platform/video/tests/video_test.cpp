#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/media/graph.h"
#include "platform/media/tests/test_filters.h"
#include "platform/video/v4l2_devices.h"
#include "testbed/common/TempDir.h"

using namespace platform::video;
using platform::media::CMediaType;

namespace {

TEST(V4L2, EnumerationOfThisMachineAndOfAFolderWithoutDevices) {
  // Whatever this machine has (no camera on CI), enumeration answers with a list.
  auto devices = CreateV4L2Backend()->Enumerate();
  for (auto& d : devices) {
    EXPECT_EQ(d.path.rfind("/dev/video", 0), 0u);
    EXPECT_FALSE(d.name.empty());
  }
  std::vector<platform::media::DeviceRecord> records;
  EXPECT_EQ(V4L2DeviceProvider()->Enumerate(&records), S_OK);
  EXPECT_EQ(records.size(), devices.size());

  // Files named like devices that are no devices, a missing folder: empty lists.
  testbed::TempDir tmp;
  tmp.write("video0", "");
  tmp.write("videoX", "");
  EXPECT_TRUE(CreateV4L2Backend(tmp.path())->Enumerate().empty());
  EXPECT_TRUE(CreateV4L2Backend(tmp.file("none"))->Enumerate().empty());
  std::string error;
  EXPECT_EQ(CreateV4L2Backend(tmp.path())->Open(tmp.file("missing"), &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(VideoCapture, SyntheticCameraPushesNumberedFramesInStreamTime) {
  auto backend = std::make_shared<CSyntheticBackend>();
  VideoDeviceInfo cam{"/synthetic/cam", "Synthetic Cam", {{kFormatYUYV, 64, 48, 50, 1}, {kFormatBGR24, 32, 24, 50, 1}}};
  backend->AddDevice(cam);
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(CreateVideoCaptureFilter(backend, cam, u"Synthetic Cam", &filter), S_OK);

  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(platform::media::CreateFilterGraph(&graph), S_OK);
  ComPtr<IMediaControl> control;
  ASSERT_EQ(graph.As(IID_IMediaControl, &control), S_OK);
  // The sink takes RGB24 only: the second format is chosen.
  auto sink = testfilters::MakeTestFilter(u"Sink", 1, 0,
                                          testfilters::PinTypes{{CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB24)}});
  graph->AddFilter(filter, u"Cam");
  graph->AddFilter(sink, u"Sink");
  ComPtr<IPin> out;
  ASSERT_EQ(filter->FindPin(u"Capture", &out), S_OK);
  ASSERT_EQ(graph->Connect(out, sink->Input(0)), S_OK);
  CMediaType mt;
  ASSERT_EQ(out->ConnectionMediaType(&mt), S_OK);
  ASSERT_NE(platform::media::VideoInfo(mt), nullptr);
  EXPECT_EQ(platform::media::VideoInfo(mt)->bmiHeader.biWidth, 32);
  EXPECT_EQ(platform::media::VideoInfo(mt)->AvgTimePerFrame, 200000);

  // Paused a while first: a live source delivers nothing until the graph runs, so no frame
  // carries a time from before the stream's start.
  ASSERT_EQ(control->Pause(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(sink->Input(0)->WaitFor(10, 5000));
  ASSERT_EQ(control->Stop(), S_OK);
  auto samples = sink->Input(0)->Samples();
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(samples[i].first, i % 256);
    EXPECT_EQ(samples[i].length, 32 * 3 * 24);
    EXPECT_EQ(samples[i].end - samples[i].start, 200000);
    if (i) {
      EXPECT_GT(samples[i].start, samples[i - 1].start);
    }
  }
  EXPECT_GE(samples[0].start, 0);
}

}  // namespace

// A fixed-value device: every frame holds the same byte, whatever its number.
TEST(VideoCapture, FixedSyntheticCameraKeepsItsValue) {
  CSyntheticBackend backend;
  backend.AddFixedDevice({"/synthetic/fixed", "Fixed Cam", {{kFormatYUYV, 8, 4, 100, 1}}}, 0x5A);
  std::string error;
  auto dev = backend.Open("/synthetic/fixed", &error);
  ASSERT_TRUE(dev) << error;
  ASSERT_TRUE(dev->Start({kFormatYUYV, 8, 4, 100, 1}, &error)) << error;
  std::vector<uint8_t> frame(64, 0);
  for (int i = 0; i < 3; ++i) {
    size_t bytes = 0;
    ASSERT_EQ(dev->ReadFrame(frame.data(), frame.size(), &bytes, 1000), 1);
    ASSERT_EQ(bytes, 64u);
    for (uint8_t b : frame) ASSERT_EQ(b, 0x5A) << "frame " << i;
  }
  dev->Stop();
}
