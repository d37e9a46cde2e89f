// OrvUiStand from a test on the test X server: the stand as a child process with its printed
// lines, screen pixels by ffmpeg's x11grab, xdotool.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testbed/common/RunTool.h"

extern char** environ;

namespace standtest {

using namespace std::chrono_literals;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// OrvUiStand as a child process; its stdout lines collected by a reader thread, its stdin a
// pipe for Command() (read by the stand with --commands). Both pipes close on exec, so other
// children never hold them open.
class Stand {
 public:
  explicit Stand(std::vector<std::string> args, const std::string& program = std::string(getenv("ORV_BIN_DIR")) + "/OrvUiStand") {
    int fds[2], in[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    if (pipe2(in, O_CLOEXEC) != 0) {
      close(fds[0]);
      close(fds[1]);
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    close(in[0]);
    m_in = in[1];
    m_reader = std::thread([this, fd = fds[0]] {
      std::string buf;
      char c;
      while (read(fd, &c, 1) == 1) {
        if (c != '\n') {
          buf += c;
          continue;
        }
        std::lock_guard<std::mutex> lock(m_mu);
        m_lines.push_back(buf);
        buf.clear();
        m_cv.notify_all();
      }
      close(fd);
    });
  }
  ~Stand() {
    Stop();
    if (m_in >= 0) close(m_in);
    if (m_reader.joinable()) m_reader.join();
  }
  // SIGTERM and the exit code.
  int Stop() {
    if (m_pid <= 0) return m_rc;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    m_rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_rc;
  }
  int Wait() {
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return m_rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The first line (from index `from`) starting with prefix.
  bool WaitLine(const std::string& prefix, std::string* out = nullptr, size_t from = 0,
                std::chrono::milliseconds t = 30s) {
    std::unique_lock<std::mutex> lock(m_mu);
    return m_cv.wait_for(lock, t, [&] {
      for (size_t i = from; i < m_lines.size(); ++i)
        if (m_lines[i].rfind(prefix, 0) == 0) {
          if (out) *out = m_lines[i];
          return true;
        }
      return false;
    });
  }
  // A line on the stand's stdin; waits for its "done <line>".
  bool Command(const std::string& line) {
    const size_t from = Count();
    const std::string l = line + "\n";
    if (m_in < 0 || write(m_in, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return false;
    return WaitLine("done " + line, nullptr, from);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_lines.size();
  }
  // The newest "window NAME ..." rectangle(s) of the last printout.
  std::vector<Rect> Windows(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mu);
    size_t last = 0;
    for (size_t i = 0; i < m_lines.size(); ++i)
      if (m_lines[i].rfind("window Stand ", 0) == 0) last = i;
    std::vector<Rect> out;
    for (size_t i = last; i < m_lines.size(); ++i) {
      std::istringstream s(m_lines[i]);
      std::string kind, n;
      unsigned long xid;
      Rect r;
      if (s >> kind >> n >> xid >> r.x >> r.y >> r.w >> r.h && kind == "window" && n == name) out.push_back(r);
    }
    return out;
  }

  // The newest "element WINDOW NAME x y w h" rectangle; FALSE when never printed.
  bool Element(const std::string& window, const std::string& name, Rect* out) {
    std::lock_guard<std::mutex> lock(m_mu);
    bool found = false;
    for (const std::string& line : m_lines) {
      std::istringstream s(line);
      std::string kind, w, n;
      Rect r;
      if (s >> kind >> w >> n >> r.x >> r.y >> r.w >> r.h && kind == "element" && w == window && n == name) {
        *out = r;
        found = true;
      }
    }
    return found;
  }
  // The X window id of the newest "window NAME" line (0: none).
  unsigned long WindowId(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mu);
    unsigned long id = 0;
    for (const std::string& line : m_lines) {
      std::istringstream s(line);
      std::string kind, n;
      unsigned long xid;
      if (s >> kind >> n >> xid && kind == "window" && n == name) id = xid;
    }
    return id;
  }
  // Every line so far.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_lines;
  }

 private:
  pid_t m_pid = -1;
  int m_rc = -1;
  int m_in = -1;
  std::thread m_reader;
  std::mutex m_mu;
  std::condition_variable m_cv;
  std::vector<std::string> m_lines;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// RGB of a screen pixel.
inline std::array<int, 3> Pixel(int x, int y) {
  const std::string raw = testbed::ToolOutput({"ffmpeg", "-nostdin", "-v", "error", "-f", "x11grab", "-video_size", "1x1",
                                               "-i", std::string(getenv("DISPLAY")) + "+" + std::to_string(x) + "," +
                                                         std::to_string(y),
                                               "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  if (raw.size() < 3) return {-1, -1, -1};
  return {static_cast<uint8_t>(raw[0]), static_cast<uint8_t>(raw[1]), static_cast<uint8_t>(raw[2])};
}

// RGB of n screen pixels from (x, y) to the right, in one grab.
inline std::vector<std::array<int, 3>> Strip(int x, int y, int n) {
  const std::string raw = testbed::ToolOutput({"ffmpeg", "-nostdin", "-v", "error", "-f", "x11grab", "-video_size",
                                               std::to_string(n) + "x1", "-i",
                                               std::string(getenv("DISPLAY")) + "+" + std::to_string(x) + "," +
                                                   std::to_string(y),
                                               "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  std::vector<std::array<int, 3>> out;
  for (size_t i = 0; i + 2 < raw.size(); i += 3)
    out.push_back({static_cast<uint8_t>(raw[i]), static_cast<uint8_t>(raw[i + 1]), static_cast<uint8_t>(raw[i + 2])});
  return out;
}

inline bool Near(std::array<int, 3> p, int r, int g, int b, int tol = 40) {
  return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
}

inline void Xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  testbed::RunTool(args);
}

// A program of the program folder started with arguments (GdiGame); killed on destruction.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
  }
  ~Child() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

}  // namespace standtest
