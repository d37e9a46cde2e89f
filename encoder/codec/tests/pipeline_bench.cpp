// 10 s of 1280x720 at 30 fps through the codec (default quality, video only) next to
// ffmpeg encoding the same raw input with the same x264 preset, profile and bit rates.
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "encoder/codec/MivLiveCodec.h"
#include "platform/win/text.h"
#include "testbed/common/TempDir.h"

namespace {
constexpr int W = 1280, H = 720, FPS = 30, SECONDS = 10;

void Fill(std::vector<uint8_t>& b, int n) {
  b.resize(W * H * 3 / 2);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) b[r * W + c] = uint8_t((c + r + n * 4) & 0xFF);
  for (size_t i = W * H; i < b.size(); ++i) b[i] = uint8_t(128 + ((i + n) & 31));
}

double Cpu(int who) {
  rusage u;
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main() {
  testbed::TempDir dir;
  std::vector<uint8_t> pic;
  std::string raw = dir.file("in.yuv");
  FILE* f = fopen(raw.c_str(), "wb");
  for (int i = 0; i < FPS * SECONDS; ++i) {
    Fill(pic, i);
    fwrite(pic.data(), 1, pic.size(), f);
  }
  fclose(f);

  CMivLiveCodec codec(dir.dir());
  codec.SetLiveRecordType(LIVE_TYPE_RECORD);
  codec.SetFileSavePath(platform::Utf8ToUtf16(dir.dir()).c_str());
  codec.SetDeinterlaced(0);
  VIDEO_PARAM v{codec.m_nVideoBitrate, codec.m_nVideoMaxBitrate, FPS, W, H, PIC_YUV420};
  codec.SetVideoParam(&v);
  std::vector<std::vector<uint8_t>> frames(FPS * SECONDS);
  f = fopen(raw.c_str(), "rb");
  for (auto& fr : frames) {
    fr.resize(W * H * 3 / 2);
    if (fread(fr.data(), 1, fr.size(), f) != fr.size()) return 1;
  }
  fclose(f);
  double cpu0 = Cpu(RUSAGE_SELF);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < FPS * SECONDS; ++i) {
    CODEC_FRAME cf{CODEC_FRAME_VIDEO, 0, int64_t(i) * 10000000 / FPS, 10000000 / FPS, uint32_t(frames[i].size()),
                   frames[i].data()};
    codec.Encode(&cf);
  }
  codec.Stop();
  double oursWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double oursCpu = Cpu(RUSAGE_SELF) - cpu0;

  char cmd[2048];
  snprintf(cmd, sizeof(cmd),
           "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s %dx%d -r %d -i '%s' -c:v libx264 -preset %s "
           "-profile:v %s -b:v %d -maxrate %d -bufsize %d '%s'",
           W, H, FPS, raw.c_str(), codec.m_szX264Preset, codec.m_szX264Profile, codec.m_nVideoBitrate,
           codec.m_nVideoMaxBitrate, codec.m_nVideoMaxBitrate, dir.file("ffmpeg.flv").c_str());
  double child0 = Cpu(RUSAGE_CHILDREN);
  t0 = std::chrono::steady_clock::now();
  int rc = system(cmd);
  double ffWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double ffCpu = Cpu(RUSAGE_CHILDREN) - child0;
  printf("codec : wall %.2f s, cpu %.2f s, %.1f fps\n", oursWall, oursCpu, FPS * SECONDS / oursWall);
  printf("ffmpeg: wall %.2f s, cpu %.2f s (rc %d)\n", ffWall, ffCpu, rc);
  printf("cpu ratio codec/ffmpeg %.3f, wall ratio %.3f\n", oursCpu / ffCpu, oursWall / ffWall);
  return 0;
}
