// A stand-in updater for start-up tests, copied into a program folder as "OrvLiveUp". Its mode
// is argv[1], else [Fake] Mode of fake_updater.ini beside it:
//   write  after DelayMs opens the update-control block (creating it when absent), writes 1,
//          then stays StayMs;
//   exit   after DelayMs ends without touching the block;
//   hold   opens the block at once, writes Value (default 0) and stays StayMs.
// It appends "start <ms> args=<n> path=<PATH>", "wrote <ms>" and "exit <ms>" (ms since the
// epoch) to fake_updater.log beside it.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/core/AppBlocks.h"
#include "base/shm/SharedMemory.h"
#include "platform/win/module.h"
#include "platform/win/profile.h"

namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void Note(const std::string& line) {
  int fd = open((platform::GetProgramFolder() + "fake_updater.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
  const std::string ini = platform::GetProgramFolder() + "fake_updater.ini";
  const std::string mode = argc > 1 ? argv[1] : platform::ProfileString(ini, "Fake", "Mode", "write");
  const int delay = platform::ProfileInt(ini, "Fake", "DelayMs", 500);
  const int stay = platform::ProfileInt(ini, "Fake", "StayMs", 60000);
  const char* path = std::getenv("PATH");
  Note("start " + std::to_string(NowMs()) + " args=" + std::to_string(argc - 1) + " path=" + (path ? path : "(unset)"));

  if (mode == "exit") {
    SleepMs(delay);
    Note("exit " + std::to_string(NowMs()));
    return 0;
  }
  if (mode == "write") SleepMs(delay);
  CSharedMemory block(kUpdateCtrlBlockName, sizeof(UPDATE_CTRL_INFO));
  auto* info = static_cast<UPDATE_CTRL_INFO*>(block.Create());
  if (!info) return 3;
  info->bUpdateFinish = mode == "write" ? 1 : platform::ProfileInt(ini, "Fake", "Value", 0);
  Note("wrote " + std::to_string(NowMs()));
  SleepMs(stay);
  return 0;
}
