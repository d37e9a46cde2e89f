// A player setup for tests: writes "ran" (its process id, then its arguments, one a line) into
// $ORV_TEST_SETUP_DIR, sleeps the milliseconds of the file "sleep_ms" there and ends with the
// exit code of the file "exit" (default 0).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

static long ReadNumber(const std::string& path, long def) {
  std::ifstream in(path);
  long v = def;
  if (in >> v) return v;
  return def;
}

int main(int argc, char** argv) {
  const char* dir = getenv("ORV_TEST_SETUP_DIR");
  if (!dir) return 90;
  const std::string folder = std::string(dir) + "/";
  {
    std::ofstream out(folder + "ran.tmp");
    out << getpid() << "\n";
    for (int i = 0; i < argc; ++i) out << argv[i] << "\n";
  }
  rename((folder + "ran.tmp").c_str(), (folder + "ran").c_str());
  const long sleepMs = ReadNumber(folder + "sleep_ms", 0);
  if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
  return static_cast<int>(ReadNumber(folder + "exit", 0));
}
