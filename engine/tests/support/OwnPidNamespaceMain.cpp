// main() of the game layer's tests. The layer looks for its game among every process of the
// user, so another run's demo games on this machine would be found too: where it may (root,
// unshare present), the test runs again in a process namespace of its own with its own /proc.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Whether unshare can make a process namespace here (a container may not allow it).
bool CanUnshare() {
  char* args[] = {const_cast<char*>("unshare"), const_cast<char*>("--pid"), const_cast<char*>("--fork"),
                  const_cast<char*>("--mount-proc"), const_cast<char*>("true"), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "unshare", &fa, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("ORV_OWN_PID_NAMESPACE") && geteuid() == 0 && CanUnshare()) {
    char self[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", self, PATH_MAX);
    if (n > 0) {
      self[n] = 0;
      setenv("ORV_OWN_PID_NAMESPACE", "1", 1);
      std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("--pid"),
                                 const_cast<char*>("--fork"), const_cast<char*>("--mount-proc"),
                                 const_cast<char*>("--kill-child"), self};
      for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
      args.push_back(nullptr);
      execvp("unshare", args.data());
      // No unshare: run here.
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
