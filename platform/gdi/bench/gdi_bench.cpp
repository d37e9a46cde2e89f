// Our blends and scaling against pixman's equivalent operations on the same buffers,
// 1920 x 1080; prints ours / pixman time ratios at the end (below 1.0: ours is faster). Times
// are the thread's CPU time: on a shared, loaded machine wall time mostly measures the others.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/image.h"

using platform::gdi::CImageScaler;
using platform::gdi::ScaleFilter;

namespace {

constexpr int W = 1920, H = 1080;

CImage MakeImage(int w, int h, int bpp, bool alpha) {
  CImage img;
  img.Create(w, h, bpp, CImage::createTopDown | (alpha ? CImage::createAlphaChannel : 0));
  BYTE* p = img.GetBitmapMemory();
  for (size_t i = 0; i < img.GetBitmapSize(); ++i) p[i] = static_cast<BYTE>(i * 31 + (i >> 7));
  if (alpha) {
    for (int y = 0; y < h; ++y) {
      BYTE* row = img.GetPixelAddress(0, y);
      for (int x = 0; x < w; ++x) {
        const unsigned a = (x * 255) / (w - 1);  // a ramp: transparent to opaque
        row[4 * x + 3] = static_cast<BYTE>(a);
        for (int c = 0; c < 3; ++c) row[4 * x + c] = static_cast<BYTE>(row[4 * x + c] * a / 255);
      }
    }
  }
  return img;
}

pixman_image_t* Wrap(CImage& img, pixman_format_code_t fmt) {
  return pixman_image_create_bits(fmt, img.GetWidth(), img.GetHeight(),
                                  reinterpret_cast<uint32_t*>(img.GetBitmapMemory()), img.GetStride());
}

pixman_format_code_t PixmanFormat(int bpp, bool alpha) {
  return bpp == 24 ? PIXMAN_r8g8b8 : (alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8);
}

// Blend of a full frame: source (bpp, alpha) over destination (dst bpp) at constant alpha.
void Blend(benchmark::State& state, bool ours, int srcBpp, bool srcAlpha, int dstBpp, int alpha) {
  CImage src = MakeImage(W, H, srcBpp, srcAlpha), dst = MakeImage(W, H, dstBpp, false);
  if (ours) {
    for (auto _ : state) {
      src.AlphaBlend(dst, 0, 0, static_cast<BYTE>(alpha));
      benchmark::DoNotOptimize(dst.GetBitmapMemory());
    }
  } else {
    pixman_image_t* s = Wrap(src, PixmanFormat(srcBpp, srcAlpha));
    pixman_image_t* d = Wrap(dst, PixmanFormat(dstBpp, false));
    pixman_image_t* mask = nullptr;
    if (alpha != 255) {
      const uint16_t a16 = static_cast<uint16_t>(alpha * 257);
      pixman_color_t c{0, 0, 0, a16};
      mask = pixman_image_create_solid_fill(&c);
    }
    for (auto _ : state) {
      pixman_image_composite32(PIXMAN_OP_OVER, s, mask, d, 0, 0, 0, 0, 0, 0, W, H);
      benchmark::DoNotOptimize(dst.GetBitmapMemory());
    }
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(s);
    pixman_image_unref(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * W * H * (dstBpp / 8));
}

void Scale(benchmark::State& state, bool ours, int bpp) {
  CImage src = MakeImage(W, H, bpp, false), dst = MakeImage(1280, 720, bpp, false);
  if (ours) {
    CImageScaler scaler;
    for (auto _ : state) {
      scaler.Scale(src, dst, ScaleFilter::FastBilinear);
      benchmark::DoNotOptimize(dst.GetBitmapMemory());
    }
  } else {
    pixman_image_t* s = Wrap(src, PixmanFormat(bpp, false));
    pixman_image_t* d = Wrap(dst, PixmanFormat(bpp, false));
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(W) / 1280), pixman_double_to_fixed(double(H) / 720));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
      pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, 1280, 720);
      benchmark::DoNotOptimize(dst.GetBitmapMemory());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
  }
}

// name -> (ours, pixman) in nanoseconds per iteration
std::map<std::string, std::pair<double, double>> g_times;

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      const size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      const std::string who = name.substr(0, slash), what = name.substr(slash + 1);
      const double ns = r.GetAdjustedCPUTime();
      if (who == "ours") g_times[what].first = ns;
      if (who == "pixman") g_times[what].second = ns;
    }
  }
};

void Register(const std::string& what, auto fn) {
  benchmark::RegisterBenchmark(("ours/" + what).c_str(), [fn](benchmark::State& s) { fn(s, true); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("pixman/" + what).c_str(), [fn](benchmark::State& s) { fn(s, false); })
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  Register("constant_alpha_127_bgr24_over_bgr24", [](benchmark::State& s, bool o) { Blend(s, o, 24, false, 24, 127); });
  Register("constant_alpha_127_x888_over_x888", [](benchmark::State& s, bool o) { Blend(s, o, 32, false, 32, 127); });
  Register("premultiplied_8888_over_bgr24", [](benchmark::State& s, bool o) { Blend(s, o, 32, true, 24, 255); });
  Register("premultiplied_8888_over_x888", [](benchmark::State& s, bool o) { Blend(s, o, 32, true, 32, 255); });
  Register("premultiplied_8888_alpha_128_over_bgr24", [](benchmark::State& s, bool o) { Blend(s, o, 32, true, 24, 128); });
  Register("premultiplied_8888_alpha_128_over_x888", [](benchmark::State& s, bool o) { Blend(s, o, 32, true, 32, 128); });
  Register("scale_1080p_to_720p_bgr24", [](benchmark::State& s, bool o) { Scale(s, o, 24); });
  Register("scale_1080p_to_720p_x888", [](benchmark::State& s, bool o) { Scale(s, o, 32); });
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n%-44s %10s %10s %8s\n", "operation (1920x1080)", "ours ms", "pixman ms", "ratio");
  for (const auto& [what, t] : g_times)
    if (t.first > 0 && t.second > 0)
      std::printf("%-44s %10.3f %10.3f %8.2f\n", what.c_str(), t.first, t.second, t.first / t.second);
  return 0;
}
