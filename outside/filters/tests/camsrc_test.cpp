// libCamSrc.so loaded from the program folder behind a synthetic camera's capture filter: the
// size of the connection, the newest picture byte for byte, MJPEG decoding, copies that never
// pass the given size, and the formats it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/com/FileCom.h"
#include "base/graph/GraphHelpers.h"
#include "outside/filters/CamSrc/ICamSrc.h"
#include "platform/media/graph.h"
#include "platform/video/v4l2_devices.h"
#include "platform/win/text.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

namespace {

using namespace platform::video;

// A running graph: synthetic camera -> CamSrc.
struct CameraGraph {
  HMODULE module = nullptr;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IBaseFilter> camera, grab;
  ComPtr<ICameraFrameGrabber> grabber;
  HRESULT connect = E_FAIL;

  CameraGraph(const VideoDeviceInfo& device, std::vector<uint8_t> compressed = {}) {
    auto backend = std::make_shared<CSyntheticBackend>();
    backend->AddDevice(device, std::move(compressed));
    EXPECT_EQ(CreateVideoCaptureFilter(backend, device, u"Cam", &camera), S_OK);
    const std::u16string lib = platform::Utf8ToUtf16(std::string(getenv("ORV_BIN_DIR")) + "/libCamSrc.so");
    EXPECT_EQ(FileCoCreateInstance(lib.c_str(), &module, CLSID_CamSrc, &grab), S_OK);
    if (!grab || FAILED(grab->QueryInterface(IID_ICameraFrameGrabber, reinterpret_cast<void**>(&grabber))) ||
        FAILED(platform::media::CreateFilterGraph(&graph)) || FAILED(graph.As(IID_IMediaControl, &control))) {
      ADD_FAILURE() << "no graph with libCamSrc.so";
      return;
    }
    graph->AddFilter(camera, u"Video Capture");
    graph->AddFilter(grab, u"Frame Capture");
    connect = ConnectFilters(graph, camera, grab);
  }
  ~CameraGraph() {
    if (control) control->Stop();
    if (graph) RemoveAllFilters(graph);
    grabber = nullptr;
    grab = nullptr;
    camera = nullptr;
    control = nullptr;
    graph = nullptr;
    if (module) CoFreeLibrary(module);
  }
  // Waits (bounded) for a picture whose first byte satisfies pred.
  template <class F>
  bool WaitPicture(std::vector<uint8_t>& buf, F pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      if (grabber->GetCameraImageData(buf.data(), static_cast<int>(buf.size())) == S_OK && pred(buf)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

size_t Stride(int w) { return (static_cast<size_t>(w) * 3 + 3) & ~size_t(3); }

TEST(CamSrc, ReportsTheConnectionsSizeAndCopiesTheNewestPictureWithinTheGivenSize) {
  const int w = 50, h = 28;  // padded rows
  CameraGraph g({"/synthetic/cam", "Synthetic Cam", {{kFormatBGR24, w, h, 50, 1}}});
  ASSERT_EQ(g.connect, S_OK);
  int cw = -1, ch = -1;
  // The size is known from the connection, before any frame.
  EXPECT_EQ(g.grabber->GetCameraImageInfo(&cw, &ch), S_OK);
  EXPECT_EQ(cw, w);
  EXPECT_EQ(ch, h);
  std::vector<uint8_t> pic(Stride(w) * h, 0x77);
  EXPECT_EQ(g.grabber->GetCameraImageData(pic.data(), static_cast<int>(pic.size())), S_FALSE);
  EXPECT_EQ(pic, std::vector<uint8_t>(pic.size(), 0)) << "black before the first frame";
  EXPECT_EQ(g.grabber->GetCameraImageInfo(nullptr, &ch), E_POINTER);
  EXPECT_EQ(g.grabber->GetCameraImageData(nullptr, 10), E_POINTER);
  EXPECT_EQ(g.grabber->GetCameraImageData(pic.data(), -1), E_INVALIDARG);

  ASSERT_EQ(g.control->Run(), S_OK);
  // The synthetic camera fills frame n with the byte n: the picture is one of its frames whole.
  auto whole = [](const std::vector<uint8_t>& b) {
    return b[0] >= 2 && std::all_of(b.begin(), b.end(), [&](uint8_t v) { return v == b[0]; });
  };
  ASSERT_TRUE(g.WaitPicture(pic, whole));
  const uint8_t first = pic[0];
  ASSERT_TRUE(g.WaitPicture(pic, [&](const std::vector<uint8_t>& b) { return whole(b) && b[0] != first; }))
      << "the picture follows the camera";

  // A smaller buffer gets exactly its size; the bytes after it stay untouched.
  std::vector<uint8_t> small(100 + 16, 0xAB);
  EXPECT_EQ(g.grabber->GetCameraImageData(small.data(), 100), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(small.begin() + 100, small.end()), std::vector<uint8_t>(16, 0xAB));
  EXPECT_NE(small[99], 0xAB);

  // Disconnected: no size.
  g.control->Stop();
  ComPtr<IPin> in;
  ASSERT_EQ(g.grab->FindPin(u"Input", &in), S_OK);
  g.graph->Disconnect(in);
  EXPECT_EQ(g.grabber->GetCameraImageInfo(&cw, &ch), S_FALSE);
  EXPECT_EQ(cw, 0);
  EXPECT_EQ(ch, 0);
}

TEST(CamSrc, DecodesMjpegCamerasLikeFFmpeg) {
  const int w = 64, h = 36;
  testbed::TempDir dir;
  std::string log;
  const std::string src = "testsrc2=size=64x36:rate=1";
  ASSERT_EQ(testbed::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", src, "-frames:v", "1", "-pix_fmt",
                              "yuvj422p", "-q:v", "2", "-f", "mjpeg", dir.file("f.jpg")},
                             &log, true),
            0)
      << log;
  ASSERT_EQ(testbed::RunTool({"ffmpeg", "-v", "error", "-y", "-i", dir.file("f.jpg"), "-pix_fmt", "bgr24", "-vf",
                              "vflip", "-f", "rawvideo", dir.file("f.bgr")},
                             &log, true),
            0)
      << log;
  const std::string jpeg = dir.read("f.jpg"), ref = dir.read("f.bgr");  // ref: bottom-up, 192-byte rows
  ASSERT_EQ(ref.size(), size_t(w) * 3 * h);

  // The camera offers MJPEG first and YUYV second; CamSrc takes the first.
  CameraGraph g({"/synthetic/mjpeg", "MJPEG Cam", {{kFormatMJPEG, w, h, 30, 1}, {kFormatYUYV, w, h, 30, 1}}},
                std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
  ASSERT_EQ(g.connect, S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  std::vector<uint8_t> pic(Stride(w) * h);
  ASSERT_TRUE(g.WaitPicture(pic, [](const std::vector<uint8_t>&) { return true; }));
  double sum = 0;
  for (size_t i = 0; i < pic.size(); ++i) sum += std::abs(int(pic[i]) - int(uint8_t(ref[i])));
  EXPECT_LT(sum / pic.size(), 2.0);
}

TEST(CamSrc, RefusesFormatsItCannotConvert) {
  // DV only: nothing to decode it with.
  CameraGraph dv({"/synthetic/dv", "DV Cam", {{kFormatDV, 720, 480, 30, 1}}});
  ASSERT_NE(dv.grabber, nullptr);
  EXPECT_TRUE(FAILED(dv.connect));
  int cw = -1, ch = -1;
  EXPECT_EQ(dv.grabber->GetCameraImageInfo(&cw, &ch), S_FALSE);
  EXPECT_EQ(cw, 0);
}

}  // namespace
