// Throughput of the tag cache: muxer chunks in, whole tags out to the local copy and to
// two servers (header, aggregates).
#include <benchmark/benchmark.h>

#include "encoder/outlet/StreamEncoder.h"
#include "encoder/outlet/tests/OutletTestKit.h"

using namespace outlettest;

namespace {

class NullServer : public IHTTPServer {
 public:
  int Init(uint16_t*, const char*, int, uint32_t) override { return 0; }
  void Release() override {}
  int SendHeader(const char*, const void*, int, int) override { return 0; }
  int SendData(const char*, const void* d, int n) override {
    bytes += n;
    return 0;
  }
  int GetUploadSpeed(double* out) override { return 0; }
  int64_t bytes = 0;
};
NullServer g_server;
int Make(IHTTPServer** out) {
  *out = &g_server;
  return 0;
}

void BM_TagCache(benchmark::State& state) {
  const size_t chunk = size_t(state.range(0));
  // one second of a 3 Mbit/s stream at 30 fps with 44.1 kHz AAC
  Bytes stream;
  for (int i = 0; i < 30; ++i) Append(&stream, VideoTag(uint32_t(i * 33), i == 0 ? 60000 : 11000, i == 0));
  for (int i = 0; i < 43; ++i) Append(&stream, AudioTag(uint32_t(i * 23), 370));
  CStreamSetting set;
  set.m_bEnablePush = set.m_bEnablePull = 1;
  set.m_szPushServerIP = set.m_szPullServerIP = "127.0.0.1";
  CStreamEncoder enc(set, nullptr, {&Make, &Make});
  enc.Open("bench");
  Bytes head = FlvFileHeader();
  Append(&head, ScriptTag(200));
  Append(&head, VideoTag(0, 40, true, true));
  Append(&head, AudioTag(0, 5, true));
  enc.Write(int(head.size()), head.data(), nullptr);
  for (auto _ : state) {
    for (size_t pos = 0; pos < stream.size(); pos += chunk) {
      int put = 0;
      enc.Write(int(std::min(chunk, stream.size() - pos)), stream.data() + pos, &put);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_TagCache)->Arg(1024)->Arg(32768);

}  // namespace

BENCHMARK_MAIN();
