// Sends usage reports through the real report library, one command per argument:
//   ip:TEXT id:TEXT ver:TEXT   the process-wide report values
//   login:N                    the account after a login
//   send:CODE:TEXT             one report (prints "sent <microseconds>")
//   cjk:CODE                   one report with 2000 bytes of CJK text
//   flush                      the library's flush (prints "flush <result> <milliseconds>")
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/core/UsageReport.h"
#include "outside/report/NefReport.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const size_t colon = a.find(':');
    const std::string cmd = a.substr(0, colon), arg = colon == std::string::npos ? "" : a.substr(colon + 1);
    if (cmd == "ip") {
      SetReportLocalIp(arg);
    } else if (cmd == "id") {
      SetReportMachineId(arg);
    } else if (cmd == "ver") {
      SetReportVersion(arg);
    } else if (cmd == "login") {
      SetReportAccount(std::strtoull(arg.c_str(), nullptr, 10));
    } else if (cmd == "send" || cmd == "cjk") {
      const size_t c2 = arg.find(':');
      const int code = std::atoi(arg.substr(0, c2).c_str());
      std::string text = c2 == std::string::npos ? "" : arg.substr(c2 + 1);
      if (cmd == "cjk") {
        text = "ab";
        while (text.size() < 2000) text += "\xe5\xad\x97";  // U+5B57
      }
      const auto t0 = Clock::now();
      SendReport(code, text);
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
      printf("sent %lld\n", static_cast<long long>(us));
    } else if (cmd == "flush") {
      const auto t0 = Clock::now();
      const int rc = NefReportFlush();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
      printf("flush %d %lld\n", rc, static_cast<long long>(ms));
    } else {
      fprintf(stderr, "unknown command %s\n", a.c_str());
      return 2;
    }
  }
  return 0;
}
