#include "encoder/outlet/tests/OutletTestKit.h"

extern "C" {
#include <libavformat/avformat.h>
}
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace outlettest {

void Append(Bytes* to, const Bytes& from) { to->insert(to->end(), from.begin(), from.end()); }

Bytes FlvFileHeader() { return {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}; }

Bytes FlvTag(uint8_t type, uint32_t ms, const Bytes& body) {
  Bytes t;
  uint32_t n = uint32_t(body.size());
  t = {type, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), uint8_t(ms >> 16), uint8_t(ms >> 8), uint8_t(ms),
       uint8_t(ms >> 24), 0, 0, 0};
  Append(&t, body);
  uint32_t prev = n + 11;
  t.push_back(uint8_t(prev >> 24));
  t.push_back(uint8_t(prev >> 16));
  t.push_back(uint8_t(prev >> 8));
  t.push_back(uint8_t(prev));
  return t;
}

static Bytes Body(size_t size, uint8_t first, uint8_t second, uint32_t seed) {
  Bytes b(size < 2 ? 2 : size);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 131 + seed * 7) ^ (i >> 8));
  b[0] = first;
  b[1] = second;
  return b;
}

Bytes AudioTag(uint32_t ms, size_t size, bool sequenceHeader) {
  return FlvTag(8, ms, Body(size, 0xAF, sequenceHeader ? 0 : 1, ms));
}

Bytes VideoTag(uint32_t ms, size_t size, bool key, bool sequenceHeader) {
  Bytes b = Body(size < 5 ? 5 : size, key ? 0x17 : 0x27, sequenceHeader ? 0 : 1, ms + 1);
  b[2] = b[3] = b[4] = 0;
  return FlvTag(9, ms, b);
}

Bytes ScriptTag(size_t size) { return FlvTag(18, 0, Body(size, 2, 0, 99)); }

std::vector<size_t> SplitTags(const Bytes& data, bool* ok) {
  std::vector<size_t> sizes;
  size_t pos = 0;
  if (data.size() >= 13 && memcmp(data.data(), "FLV", 3) == 0) {
    sizes.push_back(13);
    pos = 13;
  }
  *ok = true;
  while (pos < data.size()) {
    if (data.size() - pos < 15) {
      *ok = false;
      break;
    }
    size_t n = ((size_t(data[pos + 1]) << 16) | (size_t(data[pos + 2]) << 8) | data[pos + 3]) + 15;
    if (n > data.size() - pos) {
      *ok = false;
      break;
    }
    sizes.push_back(n);
    pos += n;
  }
  return sizes;
}

int RecordingServer::Init(uint16_t* port, const char* addr, int k, uint32_t id) {
  std::lock_guard<std::mutex> l(lock);
  kind = k;
  programId = id;
  address = addr ? addr : "";
  return initResult;
}

int RecordingServer::SendHeader(const char*, const void* d, int n, int) {
  std::lock_guard<std::mutex> l(lock);
  headers.emplace_back(static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n);
  return 0;
}

int RecordingServer::SendData(const char*, const void* d, int n) {
  std::lock_guard<std::mutex> l(lock);
  data.emplace_back(static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n);
  return dataResult;
}

int RecordingServer::GetUploadSpeed(double* out) {
  *out = 12.5;
  return 0;
}

Child Spawn(const std::vector<std::string>& args, const std::string& outFile, const std::string& errFile) {
  Child c;
  c.out = outFile;
  c.err = errFile;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawnp(&c.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return c;
}

bool WaitChild(Child& c, int timeoutMs, int* code) {
  if (c.pid <= 0) return false;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(c.pid, &status, WNOHANG);
    if (r == c.pid) break;
    if (std::chrono::steady_clock::now() > end) {
      kill(c.pid, SIGKILL);
      waitpid(c.pid, &status, 0);
      c.pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  c.pid = -1;
  if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Run(const std::vector<std::string>& args, int timeoutMs, int* code, std::string* err) {
  char tmpl[] = "/tmp/orvrun-XXXXXX";
  if (!mkdtemp(tmpl)) return "";
  std::string dir = tmpl;
  Child c = Spawn(args, dir + "/out", dir + "/err");
  int rc = -1;
  WaitChild(c, timeoutMs, &rc);
  if (code) *code = rc;
  std::string out = ReadFile(dir + "/out");
  if (err) *err = ReadFile(dir + "/err");
  unlink((dir + "/out").c_str());
  unlink((dir + "/err").c_str());
  rmdir(dir.c_str());
  return out;
}

std::string MakeFlvFixture(const std::string& folder, double seconds) {
  std::string path = folder + "/fixture.flv";
  std::string t = std::to_string(seconds);
  int code = -1;
  Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi",
       "-i", "sine=frequency=440:sample_rate=44100", "-t", t, "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
       "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-ar", "44100", "-f", "flv", path},
      60000, &code);
  return code == 0 ? path : std::string();
}

namespace {
struct MuxSink {
  IOutlet* out;
  const std::function<void(const uint8_t*, int)>* onChunk;
};

int WritePacket(void* opaque, uint8_t* buf, int size) {
  auto* s = static_cast<MuxSink*>(opaque);
  if (*s->onChunk) (*s->onChunk)(buf, size);
  int put = 0;
  int ret = s->out->Write(size, buf, &put);
  return ret < 0 ? AVERROR(EIO) : size;
}
}  // namespace

bool MuxInto(const std::string& input, IOutlet* out, bool realTime,
             const std::function<void(const uint8_t*, int)>& onChunk, const std::function<void(double)>& onProgress) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, input.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(in, nullptr) >= 0;
  AVFormatContext* mux = nullptr;
  ok = ok && avformat_alloc_output_context2(&mux, nullptr, "flv", nullptr) >= 0;
  for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
    AVStream* s = avformat_new_stream(mux, nullptr);
    ok = s && avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar) >= 0;
    if (ok) {
      s->codecpar->codec_tag = 0;
      s->time_base = in->streams[i]->time_base;
    }
  }
  MuxSink sink{out, &onChunk};
  const int kBuffer = 32768;
  uint8_t* buffer = ok ? static_cast<uint8_t*>(av_malloc(kBuffer)) : nullptr;
  if (buffer) mux->pb = avio_alloc_context(buffer, kBuffer, 1, &sink, nullptr, WritePacket, nullptr);
  ok = ok && mux->pb && avformat_write_header(mux, nullptr) >= 0;
  if (ok) avio_flush(mux->pb);
  AVPacket* pkt = av_packet_alloc();
  auto start = std::chrono::steady_clock::now();
  while (ok && av_read_frame(in, pkt) >= 0) {
    AVStream* is = in->streams[pkt->stream_index];
    double t = pkt->dts == AV_NOPTS_VALUE ? 0 : pkt->dts * av_q2d(is->time_base);
    if (realTime) std::this_thread::sleep_until(start + std::chrono::duration<double>(t));
    if (onProgress) {
      // A hold in the callback shifts the clock: the rest still goes out in real time.
      auto held = std::chrono::steady_clock::now();
      onProgress(t);
      if (realTime) start += std::chrono::steady_clock::now() - held;
    }
    av_packet_rescale_ts(pkt, is->time_base, mux->streams[pkt->stream_index]->time_base);
    if (av_interleaved_write_frame(mux, pkt) < 0) ok = false;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  if (ok && av_write_trailer(mux) < 0) ok = false;
  if (mux && mux->pb) {
    avio_flush(mux->pb);
    av_freep(&mux->pb->buffer);
    avio_context_free(&mux->pb);
  } else if (buffer) {
    av_free(buffer);
  }
  avformat_free_context(mux);
  avformat_close_input(&in);
  return ok;
}

}  // namespace outlettest
