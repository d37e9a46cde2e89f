// A second process for the shared-memory tests. Reads commands from stdin, one a line,
// and answers each on stdout:
//   create NAME SIZE FAILIFEXISTS   -> ok | fail
//   write OFFSET VALUE | read OFFSET -> ok | <value>
//   lock | unlock | close           -> ok | fail
//   lockfor MS                      -> ok | timeout (the timed lock)
//   dump PATH                       -> ok | fail: the whole block, taken under the lock, into a file
//   hold MS                         -> "locked" once the lock is held, "ok" after MS ms and the unlock
// With "--user UID" as arguments it first becomes that user.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/shm/SharedMemory.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--user") == 0) {
    uid_t uid = static_cast<uid_t>(std::atoi(argv[2]));
    unsetenv("XDG_RUNTIME_DIR");
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
      std::cout << "nouser" << std::endl;
      return 2;
    }
  }
  std::unique_ptr<CSharedMemory> shm;
  std::string line;
  std::cout << "hello" << std::endl;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string reply = "fail";
    if (cmd == "create") {
      std::string name;
      unsigned size = 0;
      int failIfExists = 0;
      in >> name >> size >> failIfExists;
      shm = std::make_unique<CSharedMemory>(name.c_str(), size, TRUE, failIfExists);
      if (shm->Create()) reply = "ok";
    } else if (shm && shm->GetBuffer() && cmd == "write") {
      unsigned off = 0, value = 0;
      in >> off >> value;
      if (off < shm->GetSize()) {
        static_cast<unsigned char*>(shm->GetBuffer())[off] = static_cast<unsigned char>(value);
        reply = "ok";
      }
    } else if (shm && shm->GetBuffer() && cmd == "read") {
      unsigned off = 0;
      in >> off;
      if (off < shm->GetSize()) reply = std::to_string(static_cast<unsigned char*>(shm->GetBuffer())[off]);
    } else if (shm && cmd == "lock") {
      reply = shm->Lock() ? "ok" : "fail";
    } else if (shm && cmd == "lockfor") {
      unsigned ms = 0;
      in >> ms;
      reply = shm->Lock(static_cast<DWORD>(ms)) ? "ok" : "timeout";
    } else if (shm && shm->GetBuffer() && cmd == "dump") {
      std::string path;
      in >> path;
      std::vector<char> copy(shm->GetSize());
      if (shm->Lock()) {
        std::memcpy(copy.data(), shm->GetBuffer(), copy.size());
        shm->Unlock();
        std::ofstream out(path + ".part", std::ios::binary);
        out.write(copy.data(), static_cast<std::streamsize>(copy.size()));
        out.close();
        if (out && std::rename((path + ".part").c_str(), path.c_str()) == 0) reply = "ok";
      }
    } else if (shm && cmd == "hold") {
      unsigned ms = 0;
      in >> ms;
      if (shm->Lock()) {
        std::cout << "locked" << std::endl;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        shm->Unlock();
        reply = "ok";
      }
    } else if (shm && cmd == "unlock") {
      shm->Unlock();
      reply = "ok";
    } else if (shm && cmd == "close") {
      shm->Close();
      reply = "ok";
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
