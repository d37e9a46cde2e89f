// A camera layer at 1280x720, 30 fps, on a synthetic camera: the whole camera path (capture
// thread, frame-grab filter, layer frame thread) in CPU time per layer frame, copied at the
// camera's size and scaled to a smaller layer.
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <thread>

#include "engine/CameraCapture.h"
#include "engine/layers/CameraManager.h"
#include "engine/tests/support/TestEnv.h"
#include "platform/media/devenum.h"
#include "platform/video/v4l2_devices.h"
#include "platform/win/text.h"

namespace {

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void BM_CameraLayer720p30(benchmark::State& state) {
  const int layerW = static_cast<int>(state.range(0)), layerH = layerW * 9 / 16;
  auto backend = std::make_shared<platform::video::CSyntheticBackend>();
  backend->AddDevice({"/synthetic/hd", "HD Cam", {{platform::video::kFormatBGR24, 1280, 720, 30, 1}}});
  auto provider = platform::video::CreateVideoDeviceProvider(backend);
  platform::media::RegisterDeviceProvider(provider);
  enginetest::SetSettings(4, 4);  // 30 fps, 1280x720
  {
    enginetest::TestSurface bg(RECT{0, 0, 1280, 720});
    enginetest::TestSurface wnd(RECT{0, 0, layerW, layerH});
    CAMERASOURCEINFO rec{};
    rec.hBgWnd = bg.Hwnd();
    rec.hLayerWnd = wnd.Hwnd();
    rec.Device.bValid = 1;
    platform::WStrCopy(rec.Device.szFriendlyName, 256, u"HD Cam");
    platform::WStrCopy(rec.Device.szDisplayName, 512, u"/synthetic/hd");
    CCameraManager layer;
    if (layer.SetInfo(&rec) != 0 || layer.Start() != 0) {
      state.SkipWithError("the camera layer did not start");
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // warm up
      double cpu = 0;
      unsigned frames = 0;
      for (auto _ : state) {
        const unsigned f0 = layer.FramesProduced();
        const double c0 = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        cpu += ProcessCpuSeconds() - c0;
        frames += layer.FramesProduced() - f0;
      }
      state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
      state.counters["cpu_ms_per_frame"] = frames ? cpu * 1000.0 / frames : 0;
      state.counters["cpu_share_of_core"] = benchmark::Counter(cpu, benchmark::Counter::kIsRate);
    }
  }
  platform::media::UnregisterDeviceProvider(provider);
}
BENCHMARK(BM_CameraLayer720p30)->Arg(1280)->Arg(640)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
