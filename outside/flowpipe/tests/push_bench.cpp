// Push throughput over loopback: blocks handed to SendData until a reader has them all.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "outside/flowpipe/Flowpipe.h"
#include "testbed/common/Ports.h"

namespace {

void BM_PushLoopback(benchmark::State& state) {
  uint16_t listenPort = 0;
  int ls = testbed::ListenLoopback(1, &listenPort);
  std::atomic<int64_t> received{0};
  std::thread reader([&] {
    int fd = accept(ls, nullptr, nullptr);
    char buf[65536];
    ssize_t r;
    while ((r = recv(fd, buf, sizeof(buf), 0)) > 0) received += r;
    close(fd);
  });
  IHTTPServer* push = nullptr;
  GetHTTPPushServer(&push);
  uint16_t port = listenPort;
  push->Init(&port, "127.0.0.1", FLOWPIPE_KIND_PUSH, 1);
  std::string header("FLV\x01\x05\0\0\0\x09\0\0\0\0", 13);
  push->SendHeader("", header.data(), int(header.size()), 0);
  const int kBlock = int(state.range(0));
  std::string block(size_t(kBlock), '\0');
  block[0] = 9;  // one video tag filling the block
  uint32_t n = uint32_t(kBlock - 15);
  block[1] = char(n >> 16), block[2] = char(n >> 8), block[3] = char(n);
  int64_t sent = 0;
  for (auto _ : state) {
    // 4 MiB per pass, well inside the push queue
    for (int i = 0; i < (4 << 20) / kBlock; ++i)
      if (push->SendData("", block.data(), kBlock) == FLOWPIPE_OK) sent += kBlock;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received < sent && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  state.SetBytesProcessed(sent);
  push->Release();
  reader.join();
  close(ls);
}
BENCHMARK(BM_PushLoopback)->Arg(65536)->Arg(1 << 20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
