// The codec library on 1280x720 YUV 4:2:0 pictures at 30 fps (video only, quality 1 of a
// recording: preset, profile and x264 option string as the encoder process sets them),
// next to ffmpeg encoding the same raw input with the same x264 settings. Rounds of one run
// per variant, the order rotating; each run is its own process (CPU time and peak memory
// from wait4); min / median / max per variant.
//   encoder_codec_pipeline_bench [--rounds 5] [--frames 300] --lib DIR[:progressive]...
// A variant loads libMivLiveCodec.so from DIR and hands its frames with the progressive flag
// when ":progressive" follows (as the capture graph does), else without flags.
//   encoder_codec_pipeline_bench --one DIR[:progressive] [--frames 30]
// encodes once in this process (for valgrind --tool=callgrind instruction counts).
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "encoder/codec/IMivLiveCodec.h"
#include "platform/win/text.h"
#include "testbed/common/TempDir.h"

namespace {
constexpr int W = 1280, H = 720, FPS = 30;
// The recording template of quality 1 for 720 lines.
const char* const kOptions =
    "bframes=3:crf=14:crf-max=0.0:vbv-maxrate=6500:vbv-bufsize=2000:b-pyramid=none:chroma-qp-offset=-3:"
    "ipratio=1.4:keyint=120:min-keyint=10:level=4.0:me=hex:partitions=p8x8,i8x8,b8x8,i4x4:qpmin=1:qpmax=50:"
    "qpstep=16:rc-lookahead=10:subme=2:scenecut=40:threads=8:deblock=1,-1:transfer=bt709:colormatrix=bt709:"
    "colorprim=bt709:nal-hrd=vbr";
const char* const kPreset = "veryfast";
const char* const kProfile = "high";

// The moving bar over a gradient of the encoder's timed run, as YUV 4:2:0.
void Fill(std::vector<uint8_t>& b, int n) {
  b.assign(size_t(W) * H * 3 / 2, 128);
  const int bar = (n * 16) % W;
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) b[size_t(r) * W + c] = (c >= bar && c < bar + 64) ? 235 : uint8_t(16 + (c + r) % 200);
}

struct Variant {
  std::string dir;
  bool progressive = false;
  std::string Name() const { return dir + (progressive ? " (progressive)" : " (no flags)"); }
};

Variant ParseVariant(const std::string& arg) {
  Variant v;
  const std::string tag = ":progressive";
  v.progressive = arg.size() > tag.size() && arg.compare(arg.size() - tag.size(), tag.size(), tag) == 0;
  v.dir = v.progressive ? arg.substr(0, arg.size() - tag.size()) : arg;
  if (!v.dir.empty() && v.dir.back() != '/') v.dir += '/';
  return v;
}

// Encodes `frames` pictures of `raw` with the library of `v`; 0 on success.
int EncodeOnce(const Variant& v, const std::string& raw, int frames, const std::string& outDir) {
  void* lib = dlopen((v.dir + "libMivLiveCodec.so").c_str(), RTLD_NOW);
  auto create = lib ? reinterpret_cast<int (*)(IMivLiveCodec**)>(dlsym(lib, "CreateMivLiveCodec")) : nullptr;
  IMivLiveCodec* codec = nullptr;
  if (!create || create(&codec) != 0 || !codec) {
    fprintf(stderr, "no codec in %s: %s\n", v.dir.c_str(), dlerror());
    return 1;
  }
  codec->SetLiveRecordType(LIVE_TYPE_RECORD);
  codec->SetFileSavePath(platform::Utf8ToUtf16(outDir).c_str());
  codec->SetX264EncodeParam(kOptions);
  codec->SetX264EncodePreset(kPreset);
  codec->SetX264EncodeProfile(kProfile);
  // As the capture graph hands the format: the raw picture's bit rate.
  const int rawBitrate = W * H * 24 * FPS;
  VIDEO_PARAM p{rawBitrate, rawBitrate, FPS, W, H, PIC_YUV420};
  codec->SetVideoParam(&p);
  FILE* f = fopen(raw.c_str(), "rb");
  std::vector<uint8_t> pic(size_t(W) * H * 3 / 2);
  int ret = 0;
  for (int i = 0; i < frames && f; ++i) {
    if (fread(pic.data(), 1, pic.size(), f) != pic.size()) {
      rewind(f);
      if (fread(pic.data(), 1, pic.size(), f) != pic.size()) break;
    }
    CODEC_FRAME cf{CODEC_FRAME_VIDEO, v.progressive ? CODEC_FRAME_NO_DEINTERLACE : 0u, int64_t(i) * 10000000 / FPS,
                   10000000 / FPS, uint32_t(pic.size()), pic.data()};
    if (codec->Encode(&cf) != 0) ret = 1;
  }
  if (f) fclose(f);
  codec->Stop();
  delete codec;
  return ret;
}

struct Sample {
  bool ok = false;
  double cpu = 0, peakMiB = 0, wall = 0;
};

Sample Measure(const std::function<void()>& child) {
  Sample s;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    child();
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return s;
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  s.cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  s.peakMiB = ru.ru_maxrss / 1024.0;
  return s;
}

void Summary(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return;
  const size_t n = v.size();
  printf("  %s %.3f / %.3f / %.3f", what, v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back());
}
}  // namespace

int main(int argc, char** argv) {
  int rounds = 5, frames = 300;
  std::vector<Variant> variants;
  const char* one = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--rounds") rounds = std::max(1, atoi(argv[i + 1]));
    else if (k == "--frames") frames = std::max(1, atoi(argv[i + 1]));
    else if (k == "--lib") variants.push_back(ParseVariant(argv[i + 1]));
    else if (k == "--one") one = argv[i + 1];
  }
  testbed::TempDir dir;
  const std::string raw = dir.file("in.yuv");
  {
    // One bar sweep (80 pictures); longer runs loop over it.
    FILE* f = fopen(raw.c_str(), "wb");
    std::vector<uint8_t> pic;
    for (int i = 0; i < W / 16; ++i) {
      Fill(pic, i);
      fwrite(pic.data(), 1, pic.size(), f);
    }
    fclose(f);
  }
  if (one) return EncodeOnce(ParseVariant(one), raw, frames, dir.dir());
  if (variants.empty()) {
    fprintf(stderr, "give --lib DIR[:progressive] (the folder of libMivLiveCodec.so)\n");
    return 2;
  }
  char size[32], rate[16];
  snprintf(size, sizeof(size), "%dx%d", W, H);
  snprintf(rate, sizeof(rate), "%d", FPS);
  const std::string frameCount = std::to_string(frames);
  const size_t n = variants.size() + 1;
  std::vector<std::vector<Sample>> samples(n);
  printf("%d frames of %dx%d per run, %d rounds; x264 preset %s, profile %s, options %s\n", frames, W, H, rounds,
         kPreset, kProfile, kOptions);
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < n; ++k) {
      const size_t v = (k + size_t(r)) % n;
      Sample s;
      if (v < variants.size()) {
        s = Measure([&] { _exit(EncodeOnce(variants[v], raw, frames, dir.dir())); });
      } else {
        const std::string out = dir.file("ffmpeg.flv");
        s = Measure([&] {
          execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                 size, "-framerate", rate, "-stream_loop", "-1", "-i", raw.c_str(), "-frames:v", frameCount.c_str(),
                 "-c:v", "libx264", "-preset", kPreset, "-profile:v", kProfile, "-x264opts", kOptions, out.c_str(),
                 static_cast<char*>(nullptr));
        });
      }
      printf("round %d  %-60s %s cpu %.2f s, wall %.2f s, peak %.1f MiB\n", r + 1,
             v < variants.size() ? variants[v].Name().c_str() : "ffmpeg", s.ok ? "ok  " : "FAIL", s.cpu, s.wall,
             s.peakMiB);
      fflush(stdout);
      if (s.ok) samples[v].push_back(s);
    }
  }
  printf("summary (min / median / max)\n");
  for (size_t v = 0; v < n; ++v) {
    std::vector<double> cpu, mem;
    for (const Sample& s : samples[v]) {
      cpu.push_back(s.cpu);
      mem.push_back(s.peakMiB);
    }
    printf("%-60s n=%zu", v < variants.size() ? variants[v].Name().c_str() : "ffmpeg", samples[v].size());
    Summary("cpu s", cpu);
    Summary("peak MiB", mem);
    printf("\n");
  }
  return 0;
}
