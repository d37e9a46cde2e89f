// The camera layer and the shared camera capture over synthetic cameras of the device
// enumerator and libCamSrc.so in the program folder; the camera preview into surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/CameraCapture.h"
#include "engine/OrvLiveAdmin.h"
#include "engine/layers/CameraManager.h"
#include "engine/layers/LayerFactory.h"
#include "engine/tests/support/CompositorEnv.h"
#include "platform/media/devenum.h"
#include "platform/video/v4l2_devices.h"
#include "platform/win/text.h"

namespace {

using enginetest::LogHas;
using enginetest::TestSurface;
using enginetest::WaitFor;
using platform::video::kFormatBGR24;

// Cameras of a synthetic backend, present while registered: "Cam A" 64x36, "Cam B" 32x18,
// "Cam DV" with DV video only.
class SyntheticCameras {
 public:
  SyntheticCameras() {
    auto backend = std::make_shared<platform::video::CSyntheticBackend>();
    backend->AddDevice({"/synthetic/a", "Cam A", {{kFormatBGR24, 64, 36, 30, 1}}});
    backend->AddDevice({"/synthetic/b", "Cam B", {{kFormatBGR24, 32, 18, 30, 1}}});
    backend->AddDevice({"/synthetic/dv", "Cam DV", {{platform::video::kFormatDV, 720, 480, 30, 1}}});
    m_provider = platform::video::CreateVideoDeviceProvider(backend);
    platform::media::RegisterDeviceProvider(m_provider);
  }
  ~SyntheticCameras() { platform::media::UnregisterDeviceProvider(m_provider); }

 private:
  std::shared_ptr<platform::media::IDeviceProvider> m_provider;
};

CAPTUREDEVICEINFO Device(const std::u16string& friendly, const std::u16string& display, int bValid = 1) {
  CAPTUREDEVICEINFO d{};
  d.bValid = bValid;
  platform::WStrCopy(d.szFriendlyName, 256, friendly);
  platform::WStrCopy(d.szDisplayName, 512, display);
  return d;
}
const CAPTUREDEVICEINFO kCamA = Device(u"Cam A", u"/synthetic/a");
const CAPTUREDEVICEINFO kCamB = Device(u"Cam B", u"/synthetic/b");
const CAPTUREDEVICEINFO kNoCam = Device(kNoCameraName, u"");

std::u16string Name(const CAPTUREDEVICEINFO& d) { return std::u16string(d.szFriendlyName, platform::WStrLen(d.szFriendlyName, 256)); }

CAMERASOURCEINFO Record(HWND bg, HWND layer, const CAPTUREDEVICEINFO& dev) {
  CAMERASOURCEINFO r{};
  r.hBgWnd = bg;
  r.hLayerWnd = layer;
  r.Device = dev;
  r.fAlpha = 0.0;
  return r;
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    enginetest::OpenTestLog();
    enginetest::SetSettings(4, 0);  // 30 fps, 480x270: the preview surface maps 1:1
    ASSERT_EQ(g_pVideoCaptureDump, nullptr);
    ASSERT_EQ(g_nCaptDumpInstCount, 0);
  }
  void TearDown() override {
    // Every user gone: nothing left behind.
    EXPECT_EQ(g_pVideoCaptureDump, nullptr);
    EXPECT_EQ(g_nCaptDumpInstCount, 0);
    DeleteGlobalCaptureDump();
    g_nCaptDumpInstCount = 0;
  }

  std::unique_ptr<CCameraManager> StartedLayer(const CAPTUREDEVICEINFO& dev, int* pStart = nullptr) {
    auto layer = std::make_unique<CCameraManager>();
    EXPECT_EQ(layer->SetInfo(&rec(dev)), 0);
    const int n = layer->Start();
    if (pStart) *pStart = n;
    else EXPECT_EQ(n, 0);
    return layer;
  }
  CAMERASOURCEINFO& rec(const CAPTUREDEVICEINFO& dev) {
    m_rec = Record(m_bg.Hwnd(), m_layer.Hwnd(), dev);
    return m_rec;
  }
  static std::u16string CaptureName() {
    platform::AutoLock lock(CaptureLock());
    return g_pVideoCaptureDump ? std::u16string(g_pVideoCaptureDump->m_szFriendlyName) : u"";
  }
  // The layer's image once it holds one whole synthetic frame (every byte the frame number).
  static int UniformLayerValue(CCameraManager& layer, int w, int h) {
    platform::AutoLock lock(layer.ImageLock());
    CImage* img = layer.LayerImage();
    if (!img || img->GetWidth() != w || img->GetHeight() != h) return -1;
    const BYTE* p = img->GetBitmapMemory();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * 3; ++x)
        if (p[y * img->GetStride() + x] != p[0]) return -1;
    return p[0];
  }

  SyntheticCameras m_cams;
  TestSurface m_bg{RECT{0, 0, 480, 270}};
  TestSurface m_layer{RECT{100, 50, 164, 86}};  // 64x36
  CAMERASOURCEINFO m_rec{};
};

TEST_F(CameraTest, SetInfoChecksInOrderAndKeepsThePreviousRecord) {
  CCameraManager layer;
  ASSERT_EQ(layer.SetInfo(&rec(kCamA)), 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    HWND bg, wnd;
    CAPTUREDEVICEINFO dev;
    double alpha;
    int border;
    int expected;
  };
  const HWND bg = m_bg.Hwnd(), wnd = m_layer.Hwnd(), gone = 0x80000FF0u;
  const Case cases[] = {
      {"no layer window", bg, 0, kCamA, 0, 0, -29},
      {"unknown layer window", bg, gone, kCamA, 0, 0, -29},
      {"no background window before a bad alpha", 0, wnd, kCamA, 2.0, 0, -28},
      {"alpha below 0", bg, wnd, kCamA, -0.01, 0, -35},
      {"alpha above 1", bg, wnd, kCamA, 1.01, 0, -35},
      {"alpha NaN", bg, wnd, kCamA, nan, 0, -35},
      {"empty device name", bg, wnd, Device(u"", u""), 0, 0, -4},
      {"missing device", bg, wnd, Device(u"Cam X", u"/synthetic/x"), 0, 0, -4},
      {"right name, other display name", bg, wnd, Device(u"Cam A", u"/synthetic/b"), 0, 0, -4},
      {"device before border", bg, wnd, Device(u"Cam X", u""), 0, -1, -4},
      {"negative border", bg, wnd, kCamB, 0, -1, -7},
  };
  for (const Case& c : cases) {
    CAMERASOURCEINFO r = Record(c.bg, c.wnd, c.dev);
    r.fAlpha = c.alpha;
    r.nBorderWidth = c.border;
    EXPECT_EQ(layer.SetInfo(&r), c.expected) << c.what;
    CAMERASOURCEINFO kept{};
    ASSERT_TRUE(layer.GetInfo(&kept));
    EXPECT_EQ(Name(kept.Device), u"Cam A") << c.what;
  }
  EXPECT_EQ(layer.SetInfo(nullptr), -7);
  EXPECT_TRUE(LogHas("CCameraManager::SetInfo Camera transprent(nan) is out of range."));

  // Accepted without a device check: the entry "无", and any record whose bValid is not 1.
  const Case accepted[] = {
      {"no camera", bg, wnd, kNoCam, 1.0, 0, 0},
      {"unchecked record", bg, wnd, Device(u"Cam X", u"", 0), 0.5, 3, 0},
      {"border 0", bg, wnd, kCamB, 0, 0, 0},
  };
  for (const Case& c : accepted) {
    CAMERASOURCEINFO r = Record(c.bg, c.wnd, c.dev);
    r.fAlpha = c.alpha;
    r.nBorderWidth = c.border;
    EXPECT_EQ(layer.SetInfo(&r), 0) << c.what;
    CAMERASOURCEINFO kept{};
    ASSERT_TRUE(layer.GetInfo(&kept));
    EXPECT_EQ(Name(kept.Device), Name(c.dev)) << c.what;
  }
  EXPECT_TRUE(LogHas("CCameraManager::SetInfo Layer Window:0x"));
}

TEST_F(CameraTest, StartCodesAndAFailedCaptureLeavesNothing) {
  CCameraManager none;
  EXPECT_EQ(none.Start(), -34);
  EXPECT_EQ(none.GetLayerWnd(), 0u);

  // A device that cannot be found at start: -1, no capture object, no frame thread.
  CCameraManager gone;
  ASSERT_EQ(gone.SetInfo(&rec(Device(u"Cam X", u"/synthetic/x", 0))), 0);
  EXPECT_EQ(gone.Start(), -1);
  EXPECT_EQ(g_pVideoCaptureDump, nullptr);
  EXPECT_EQ(g_nCaptDumpInstCount, 0);
  EXPECT_FALSE(gone.IsFrameThreadRunning());
  EXPECT_TRUE(LogHas("CVideoCaptureDump::Start Create camera source fail."));
  EXPECT_TRUE(LogHas("CCameraManager::Start g_pVideoCaptureDump->Start() fail."));
  {
    auto layer = StartedLayer(kCamA);
    EXPECT_EQ(layer->Start(), 2);
    EXPECT_EQ(g_nCaptDumpInstCount, 1);
    EXPECT_EQ(layer->GetLayerWnd(), m_layer.Hwnd());
  }
  EXPECT_TRUE(LogHas("CCameraManager::~CCameraManager, g_nCaptDumpInstCount == 0, delete g_pVideoCaptureDump."));
}

TEST_F(CameraTest, LayerPixelsAreTheCamerasBytesAtTheLayersPlace) {
  auto layer = StartedLayer(kCamA);
  EXPECT_EQ(layer->CaptureWidth(), 64);
  EXPECT_EQ(layer->CaptureHeight(), 36);
  // Same size as the camera: one copy; every frame of the synthetic camera is one byte value.
  int first = -1;
  ASSERT_TRUE(WaitFor([&] { return (first = UniformLayerValue(*layer, 64, 36)) > 0; }));
  ASSERT_TRUE(WaitFor([&] {
    int v = UniformLayerValue(*layer, 64, 36);
    return v > 0 && v != first;
  })) << "the layer follows the camera";
  const LAYER_POSITIONS pos = layer->GetPositions();
  EXPECT_EQ(pos.nPicLeft, 100);
  EXPECT_EQ(pos.nPicTop, 50);

  // A layer twice the size: scaled, a uniform frame stays uniform.
  m_layer.Move(RECT{10, 10, 138, 82});
  ASSERT_TRUE(WaitFor([&] { return UniformLayerValue(*layer, 128, 72) > 0; }));
}

TEST_F(CameraTest, TheNoCameraPictureIsDarkWithOrangeTextCentredInItsBand) {
  CVideoCaptureDump dump(kNoCameraName, u"");
  ASSERT_EQ(dump.Start(), 0);
  EXPECT_EQ(dump.m_nWidth, 640);
  EXPECT_EQ(dump.m_nHeight, 360);
  EXPECT_EQ(dump.m_pGraphBuilder, nullptr) << "no graph for no camera";
  CImage img, small;
  ASSERT_TRUE(img.Create(640, 360, 24));
  ASSERT_TRUE(small.Create(320, 180, 24));
  EXPECT_EQ(dump.UpdateImageData(nullptr), -1);
  EXPECT_EQ(dump.UpdateImageData(&small), -1);
  EXPECT_TRUE(LogHas("CVideoCaptureDump::UpdateImageData, SrcImage != DstImage."));
  ASSERT_EQ(dump.UpdateImageData(&img), 0);

  const COLORREF background = RGB(0x14, 0x13, 0x18), orange = RGB(0xFF, 0x88, 0x00);
  int left = 640, right = -1, top = 360, bottom = -1, exact = 0;
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 640; ++x) {
      const COLORREF c = img.GetPixel(x, y);
      if (y < 150 || y >= 210) {
        ASSERT_EQ(c, background) << x << "," << y;
        continue;
      }
      if (c == background) continue;
      // Ink is orange blended over the background: red never below green, blue never above the background.
      EXPECT_GE(GetRValue(c), GetGValue(c));
      EXPECT_LE(GetBValue(c), 0x18);
      exact += c == orange;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  EXPECT_GT(exact, 200) << "solid orange strokes";
  EXPECT_GT(right - left, 150) << "seven glyphs";
  EXPECT_NEAR((left + right) / 2.0, 319.5, 3.0);
  EXPECT_NEAR((top + bottom) / 2.0, 179.5, 6.0);

  // The layer takes "无" without a device and shows that picture at 640x360.
  auto layer = StartedLayer(kNoCam);
  EXPECT_EQ(layer->CaptureWidth(), 640);
  EXPECT_EQ(layer->CaptureHeight(), 360);
  EXPECT_TRUE(LogHas("CVideoCaptureDump::Start NULL Device, GetCameraImageInfo, m_nWidth = 640, m_nHeight = 360"));
}

TEST_F(CameraTest, AbsentAndDvCamerasFailCleanly) {
  // The V4L2 devices of this machine are searched too (none on CI).
  CVideoCaptureDump absent(u"No Such Camera", u"/dev/video99");
  EXPECT_EQ(absent.Start(), -1);
  EXPECT_TRUE(LogHas("CVideoCaptureDump::Start Create camera source fail."));
  // No DV decoder here: a DV camera is refused before its graph is built.
  CVideoCaptureDump dv(u"Cam DV", u"/synthetic/dv");
  EXPECT_EQ(dv.Start(), -1);
  EXPECT_EQ(dv.m_pSourceFilter, nullptr);
  EXPECT_TRUE(LogHas("CVideoCaptureDump::Start DV capture device is not supported."));
}

// Byte value of a picture of the given size that is one whole synthetic frame; -1 otherwise.
int UniformPicture(const enginetest::Picture& p, int w, int h) {
  if (p.width != w || p.height != h || p.Empty()) return -1;
  return std::all_of(p.bgr.begin(), p.bgr.end(), [&](BYTE b) { return b == p.bgr[0]; }) ? p.bgr[0] : -1;
}

class PreviewSurface : public enginetest::SinkSurface {
 public:
  PreviewSurface() : SinkSurface(RECT{0, 0, 160, 90}) {}
  int Uniform(int w, int h) { return UniformPicture(Last(), w, h); }
};

TEST_F(CameraTest, PreviewCodesAndItsOwnCaptureObject) {
  COrvLiveAdmin admin(nullptr);
  PreviewSurface wnd;
  EXPECT_EQ(admin.StartPreviewCamera(nullptr, wnd.Hwnd()), -7);
  EXPECT_EQ(admin.StartPreviewCamera(&kCamA, 0), -7);
  const CAPTUREDEVICEINFO empty = Device(u"", u"/synthetic/a");
  EXPECT_EQ(admin.StartPreviewCamera(&empty, wnd.Hwnd()), -7);
  const CAPTUREDEVICEINFO missing = Device(u"Cam X", u"/synthetic/x");
  EXPECT_EQ(admin.StartPreviewCamera(&missing, wnd.Hwnd()), -1);
  EXPECT_EQ(g_pVideoCaptureDump, nullptr);
  EXPECT_TRUE(LogHas("COrvLiveAdmin::StartPreviewCamera, Start VideoCaptureDump fail."));

  ASSERT_EQ(admin.StartPreviewCamera(&kCamA, wnd.Hwnd()), 0);
  EXPECT_EQ(g_bDelGlobalCaptureDump, 1);
  EXPECT_TRUE(LogHas("create new CVideoCaptureDump object. g_bDelGlobalCaptureDump = TRUE."));
  int first = -1;
  ASSERT_TRUE(WaitFor([&] { return (first = wnd.Uniform(64, 36)) > 0; })) << "the camera's bytes in the window";
  ASSERT_TRUE(WaitFor([&] { return wnd.Uniform(64, 36) > 0 && wnd.Uniform(64, 36) != first; }));

  // A second start without a stop replaces the thread and keeps one user.
  ASSERT_EQ(admin.StartPreviewCamera(&kCamB, wnd.Hwnd()), 0);
  EXPECT_EQ(g_nCaptDumpInstCount, 1);
  EXPECT_EQ(CaptureName(), u"Cam B");
  ASSERT_TRUE(WaitFor([&] { return wnd.Uniform(32, 18) > 0; }));

  EXPECT_EQ(admin.StopPreviewCamera(), 0);
  EXPECT_EQ(g_pVideoCaptureDump, nullptr);
  EXPECT_TRUE(LogHas("COrvLiveAdmin::StopPreviewCamera, delete g_pVideoCaptureDump."));
  const int frames = wnd.Frames();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(wnd.Frames(), frames) << "no drawing after the stop";
  EXPECT_EQ(admin.StopPreviewCamera(), 0);
}

TEST_F(CameraTest, LayersFollowThePreviewsDeviceAndKeepTheObjectAfterIt) {
  COrvLiveAdmin admin(nullptr);
  PreviewSurface wnd;
  auto layer = StartedLayer(kCamA);
  CVideoCaptureDump* const object = g_pVideoCaptureDump;

  // Same device: the object is reused, and stays with the layer after the preview.
  ASSERT_EQ(admin.StartPreviewCamera(&kCamA, wnd.Hwnd()), 0);
  EXPECT_EQ(g_pVideoCaptureDump, object);
  EXPECT_EQ(g_bDelGlobalCaptureDump, 0);
  EXPECT_TRUE(LogHas("No need to create new CVideoCaptureDump object. g_bDelGlobalCaptureDump = FALSE."));
  EXPECT_EQ(admin.StopPreviewCamera(), 0);
  EXPECT_EQ(g_pVideoCaptureDump, object);

  // Another device: replaced; the layer adopts its name and size.
  ASSERT_EQ(admin.StartPreviewCamera(&kCamB, wnd.Hwnd()), 0);
  ASSERT_TRUE(WaitFor([&] { return layer->CaptureWidth() == 32; }));
  CAMERASOURCEINFO info{};
  ASSERT_TRUE(layer->GetInfo(&info));
  EXPECT_EQ(Name(info.Device), u"Cam B");
  EXPECT_EQ(layer->CaptureHeight(), 18);
  EXPECT_TRUE(LogHas("CCameraManager::CheckAndUpdateCameraSource, Camera device has been change. szDeviceName=Cam B, "
                     "szDisplayName=/synthetic/b, (32x18)"));
  EXPECT_EQ(admin.StopPreviewCamera(), 0);
  EXPECT_EQ(CaptureName(), u"Cam B") << "the layer keeps the object";

  // The preview created the object and a layer joined: stopping the preview leaves it.
  layer.reset();
  ASSERT_EQ(g_pVideoCaptureDump, nullptr);
  ASSERT_EQ(admin.StartPreviewCamera(&kCamA, wnd.Hwnd()), 0);
  auto joined = StartedLayer(kCamB);  // joins whatever object exists: Cam A, adopted
  EXPECT_EQ(admin.StopPreviewCamera(), 0);
  ASSERT_NE(g_pVideoCaptureDump, nullptr);
  const unsigned frames = joined->FramesProduced();
  ASSERT_TRUE(WaitFor([&] { return UniformLayerValue(*joined, 64, 36) > 0 && joined->FramesProduced() > frames + 3; }));
  EXPECT_FALSE(LogHas("g_pVideoCaptureDump is null"));
}

// A preview that fails to replace the layer's camera leaves the layer without a capture object:
// one log line for it, not one per frame, and the count once the object is back.
TEST_F(CameraTest, AFailedReplacementIsLoggedOnceThenCounted) {
  COrvLiveAdmin admin(nullptr);
  PreviewSurface wnd;
  auto layer = StartedLayer(kCamA);
  const std::string kNull = "CCameraManager::CopyData g_pVideoCaptureDump is null.";
  auto count = [](const std::string& text) {
    const std::string log = enginetest::ReadLog();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  const size_t before = count(kNull);
  const CAPTUREDEVICEINFO missing = Device(u"Cam X", u"/synthetic/x");
  ASSERT_EQ(admin.StartPreviewCamera(&missing, wnd.Hwnd()), -1);
  ASSERT_EQ(g_pVideoCaptureDump, nullptr);
  const unsigned frames = layer->FramesProduced();
  ASSERT_TRUE(WaitFor([&] { return layer->FramesProduced() > frames + 10; }));
  EXPECT_EQ(count(kNull), before + 1);

  ASSERT_EQ(admin.StartPreviewCamera(&kCamB, wnd.Hwnd()), 0);
  ASSERT_TRUE(WaitFor([&] { return LogHas("CCameraManager::CopyData g_pVideoCaptureDump was null for "); }));
  EXPECT_EQ(count(kNull), before + 1);
  EXPECT_EQ(admin.StopPreviewCamera(), 0);
}

TEST_F(CameraTest, OwnershipInEveryOrder) {
  // Preview on Cam A, layer 1 on Cam A, layer 2 on Cam B: every order of their starts and
  // stops. The object exists exactly while it has a user, and every user is counted.
  enum Ev { P_ON, P_OFF, L1_ON, L1_OFF, L2_ON, L2_OFF };
  std::vector<int> order = {P_ON, P_OFF, L1_ON, L1_OFF, L2_ON, L2_OFF};
  COrvLiveAdmin admin(nullptr);
  PreviewSurface wnd;
  int orders = 0;
  do {
    auto before = [&](int on, int off) {
      return std::find(order.begin(), order.end(), on) < std::find(order.begin(), order.end(), off);
    };
    if (!before(P_ON, P_OFF) || !before(L1_ON, L1_OFF) || !before(L2_ON, L2_OFF)) continue;
    ++orders;
    std::string trace;
    bool preview = false;
    std::unique_ptr<CCameraManager> l1, l2;
    for (int ev : order) {
      trace += std::to_string(ev);
      switch (ev) {
        case P_ON: ASSERT_EQ(admin.StartPreviewCamera(&kCamA, wnd.Hwnd()), 0) << trace; preview = true; break;
        case P_OFF: admin.StopPreviewCamera(); preview = false; break;
        case L1_ON: l1 = StartedLayer(kCamA); break;
        case L1_OFF: l1.reset(); break;
        case L2_ON: l2 = StartedLayer(kCamB); break;
        case L2_OFF: l2.reset(); break;
      }
      const int users = int(preview) + int(l1 != nullptr) + int(l2 != nullptr);
      platform::AutoLock lock(CaptureLock());
      ASSERT_EQ(g_nCaptDumpInstCount, users) << trace;
      ASSERT_EQ(g_pVideoCaptureDump != nullptr, users > 0) << trace;
      if (preview) {
        ASSERT_EQ(std::u16string(g_pVideoCaptureDump->m_szFriendlyName), u"Cam A") << trace;
      }
    }
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(orders, 90);
}

TEST_F(CameraTest, TheComposedFrameCarriesTheCameraUntilTheLayerIsDeleted) {
  enginetest::FrameReader reader;
  ASSERT_TRUE(reader.Started());
  CSourceManager m(DefaultLayerFactory());
  ASSERT_EQ(m.UpdateEncodeImage(480, 270), 0);
  ASSERT_EQ(m.InitOverlayEncode(), 0);
  ASSERT_TRUE(reader.Open(480, 270));
  SOURCEMANAGERPARAM param{};
  param.hBgWnd = m_bg.Hwnd();
  ASSERT_EQ(m.InitSourceManager(&param), 0);
  ASSERT_EQ(m.AddCameraSource(&rec(kCamA)), 0);
  EXPECT_EQ(g_nCaptDumpInstCount, 1);

  // The layer window (100, 50) 64 x 36 over a 480 x 270 preview: the camera's bytes there, black around.
  auto cameraAtItsPlace = [&] {
    enginetest::Picture p = reader.Read();
    if (p.Empty() || p.Pixel(99, 50) != 0 || p.Pixel(164, 50) != 0 || p.Pixel(100, 49) != 0 || p.Pixel(100, 86) != 0)
      return -1;
    const BYTE v = p.At(100, 50)[0];
    for (int y = 50; y < 86; ++y)
      for (int x = 100; x < 164; ++x)
        if (p.Pixel(x, y) != RGB(v, v, v)) return -1;
    return int(v);
  };
  int first = -1;
  ASSERT_TRUE(WaitFor([&] { return (first = cameraAtItsPlace()) > 0; }));
  ASSERT_TRUE(WaitFor([&] {
    int v = cameraAtItsPlace();
    return v > 0 && v != first;
  }));

  ASSERT_EQ(m.DelSource(m_layer.Hwnd()), 0);
  EXPECT_EQ(g_pVideoCaptureDump, nullptr) << "the last camera layer took the capture with it";
}

TEST(CameraFactory, TheEngineMakesACameraLayerForTypeSix) {
  std::unique_ptr<CLayerBase> layer;
  ASSERT_EQ(DefaultLayerFactory()->CreateLayer(LAYER_CAMERA, &layer), 0);
  EXPECT_NE(dynamic_cast<CCameraManager*>(layer.get()), nullptr);
  EXPECT_EQ(layer->Type(), LAYER_CAMERA);
  EXPECT_TRUE(layer->HasKeepRatio());
}

}  // namespace
