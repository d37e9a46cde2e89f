// Drives the shared-memory test peer (orv_shm_peer in the test folder): another process that
// holds its own CSharedMemory and answers one command a line (see shm_peer.cpp).
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace shmtest {

using namespace std::chrono_literals;

// Another process that holds its own CSharedMemory, driven line by line.
class Peer {
 public:
  // `program` (default orv_shm_peer of the test folder) must answer the same way: "hello"
  // first, then one line per command.
  explicit Peer(std::vector<std::string> args = {}, std::string program = std::string()) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    std::string path = !program.empty() ? program
                                        : std::string(getenv("ORV_TEST_DIR") ? getenv("ORV_TEST_DIR") : ".") +
                                              "/orv_shm_peer";
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
    m_hello = Reply(10s);
  }
  // Ends the peer by closing its input, so that it closes its objects as it exits.
  ~Peer() {
    if (m_in >= 0) close(m_in);
    if (m_pid > 0) {
      for (int i = 0; i < 500 && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i) usleep(10000);
      if (waitpid(m_pid, nullptr, WNOHANG) == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
      }
    }
    if (m_out >= 0) close(m_out);
  }
  bool Started() const { return m_hello == "hello"; }
  // Sends a command and waits up to `timeout` for its answer ("" when none came).
  std::string Do(const std::string& cmd, std::chrono::milliseconds timeout = 10s) {
    Send(cmd);
    return Reply(timeout);
  }
  void Send(const std::string& cmd) {
    std::string line = cmd + "\n";
    (void)!write(m_in, line.data(), line.size());
  }
  std::string Reply(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      size_t nl = m_buffer.find('\n');
      if (nl != std::string::npos) {
        std::string line = m_buffer.substr(0, nl);
        m_buffer.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{m_out, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[256];
      ssize_t n = read(m_out, chunk, sizeof chunk);
      if (n <= 0) return "";
      m_buffer.append(chunk, static_cast<size_t>(n));
    }
  }
  void Kill() {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1, m_out = -1;
  std::string m_buffer;
  std::string m_hello;
};

}  // namespace shmtest
