// Put/get throughput of the packet queue against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "encoder/codec/CircleBuffer.h"

static void BM_CirclePkgPutGet(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  CCirclePkg q(11416576);
  std::vector<char> in(size, 'a'), out(CCirclePkg::kMaxPacket);
  for (auto _ : state) {
    q.Put(in.data(), size);
    uint32_t len = static_cast<uint32_t>(out.size());
    q.Get(out.data(), &len);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

// Two copies per packet (in and out), as the queue makes.
static void BM_Memcpy(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  std::vector<char> in(size, 'a'), mid(11416576), out(size);
  size_t at = 0;
  for (auto _ : state) {
    if (at + size > mid.size()) at = 0;
    memcpy(mid.data() + at, in.data(), size);
    memcpy(out.data(), mid.data() + at, size);
    at += size + 4;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

BENCHMARK(BM_CirclePkgPutGet)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Memcpy)->Arg(4096)->Arg(1 << 20);
BENCHMARK_MAIN();
