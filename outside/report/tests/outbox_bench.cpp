// How long an append takes while the collector accepts and never answers: prints the minimum,
// median, 99th percentile and maximum of 2000 appends (microseconds). Reports, never fails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "outside/report/ReportOutbox.h"

int main() {
  using Clock = std::chrono::steady_clock;
  // A collector that takes connections into its backlog and never reads them.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    perror("collector");
    return 1;
  }
  char dir[] = "/tmp/outbox-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  constexpr int kSends = 2000;
  std::vector<double> us;
  us.reserve(kSends);
  {
    nefreport::OutboxOptions o;
    o.folder = std::string(dir) + "/spool";
    o.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/report";
    o.maxSpoolBytes = 64u << 20;
    nefreport::CReportOutbox box(o);
    const std::string line(200, 'x');
    for (int i = 0; i < kSends; ++i) {
      const auto t0 = Clock::now();
      box.Append(line);
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  std::sort(us.begin(), us.end());
  printf("append with the collector stalled: min %.1f us, median %.1f us, p99 %.1f us, max %.1f us (%d appends)\n",
         us.front(), us[us.size() / 2], us[us.size() * 99 / 100], us.back(), kSends);
  std::filesystem::remove_all(dir);
  close(listener);
  return 0;
}
