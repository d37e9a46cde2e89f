// Drives a program with windows from outside, as a user would: starts it with its standard
// output read line by line (the `window`/`element`/`closed` lines of outside/yx/geometry.h),
// finds windows and elements there, and clicks and types with xdotool.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

extern char** environ;

namespace testbed {

struct UiRect {
  int x = 0, y = 0, w = 0, h = 0;
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};

class UiProgram {
 public:
  // env: "NAME=value" entries over this process's environment.
  UiProgram(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<std::string> argvS{exe};
    argvS.insert(argvS.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvS) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The given entries replace those of the same name.
    std::vector<std::string> envS(env.begin(), env.end());
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const auto& given : env) replaced = replaced || given.rfind(name, 0) == 0;
      if (!replaced) envS.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : envS) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&m_pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    m_fd = fds[0];
    m_reader = std::thread([this] { Read(); });
  }
  ~UiProgram() {
    Stop(5000);
    m_stopRead = true;  // a child of the program may still hold the pipe
    if (m_reader.joinable()) m_reader.join();
    if (m_fd >= 0) close(m_fd);
  }
  UiProgram(const UiProgram&) = delete;
  UiProgram& operator=(const UiProgram&) = delete;

  pid_t pid() const { return m_pid; }
  // Not yet ended (the exit is collected when it has).
  bool Running() {
    if (m_pid <= 0) return false;
    int st = 0;
    if (waitpid(m_pid, &st, WNOHANG) != m_pid) return true;
    m_pid = -1;
    m_status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return false;
  }
  bool ok() const { return m_pid > 0; }

  // Every line so far.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }
  std::string Output() {
    std::string all;
    for (const auto& l : Lines()) all += l + "\n";
    return all;
  }
  // Waits until a line after the first `from` lines matches; the line, or "" on time-out.
  std::string WaitLine(const std::function<bool(const std::string&)>& pred, int ms = 20000, size_t from = 0) {
    std::unique_lock<std::mutex> lock(m_lock);
    std::string found;
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (size_t i = from; i < m_lines.size(); ++i)
        if (pred(m_lines[i])) {
          found = m_lines[i];
          return true;
        }
      return m_eof;
    });
    return found;
  }
  size_t LineCount() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines.size();
  }
  // The last reported rectangle of an element (or a window when element is empty); false when
  // none came within ms.
  bool Find(const std::string& window, const std::string& element, UiRect* r, int ms = 20000,
            unsigned long* xid = nullptr) {
    const std::string prefix = element.empty() ? "window " + window + " " : "element " + window + " " + element + " ";
    if (WaitLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, ms).empty()) return false;
    std::string last;
    for (const auto& l : Lines())
      if (l.rfind(prefix, 0) == 0) last = l;
    std::istringstream in(last.substr(prefix.size()));
    unsigned long id = 0;
    if (element.empty()) in >> id;
    in >> r->x >> r->y >> r->w >> r->h;
    if (xid) *xid = id;
    return !in.fail();
  }
  // SIGTERM, then SIGKILL after ms; the exit status as the shell gives it (-1: killed).
  int Stop(int ms = 10000) {
    if (m_pid <= 0) return m_status;
    kill(m_pid, SIGTERM);
    return Wait(ms);
  }
  int Wait(int ms) {
    if (m_pid <= 0) return m_status;
    for (int waited = 0; waited <= ms; waited += 20) {
      int st = 0;
      if (waitpid(m_pid, &st, WNOHANG) == m_pid) {
        m_pid = -1;
        m_status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return m_status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    m_status = -1;
    return m_status;
  }

 private:
  void Read() {
    std::string partial;
    char buf[4096];
    while (!m_stopRead) {
      pollfd p{m_fd, POLLIN, 0};
      const int r = poll(&p, 1, 200);
      if (r == 0) continue;
      if (r < 0 && errno == EINTR) continue;
      const ssize_t n = r > 0 ? read(m_fd, buf, sizeof buf) : -1;
      if (n <= 0) break;
      partial.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = partial.find('\n')) != std::string::npos) {
        {
          std::lock_guard<std::mutex> lock(m_lock);
          m_lines.push_back(partial.substr(0, nl));
        }
        m_cv.notify_all();
        partial.erase(0, nl + 1);
      }
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_eof = true;
    m_cv.notify_all();
  }

  pid_t m_pid = -1;
  int m_status = -1;
  int m_fd = -1;
  std::atomic<bool> m_stopRead{false};
  std::thread m_reader;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<std::string> m_lines;
  bool m_eof = false;
};

// A copy of the program folder (ORV_BIN_DIR) and its neighbours under a temporary root, with
// the given Services.ini and logging on: programs that read their settings beside themselves
// (report collector, service hosts) then talk to the test's emulator.
struct ProgramFolderCopy {
  explicit ProgramFolderCopy(const std::string& servicesIni) {
    namespace fs = std::filesystem;
    const char* bin = std::getenv("ORV_BIN_DIR");
    const fs::path from = bin ? bin : ".";
    fs::copy(from, root.file("bin"), fs::copy_options::recursive);
    const fs::path faces = from.parent_path() / "OrvLiveApp";
    if (fs::exists(faces)) fs::copy(faces, root.file("OrvLiveApp"), fs::copy_options::recursive);
    fs::remove(root.file("bin/Services.ini"));
    fs::copy_file(servicesIni, root.file("bin/Services.ini"));
    fs::remove_all(root.file("bin/Log"));
    root.write("bin/dolog_1.txt", "");
  }
  std::string Bin(const std::string& name = "") const { return root.file("bin/" + name); }
  std::string Log(const std::string& name) const { return root.read("bin/Log/" + name); }
  TempDir root;
};

// openbox on the test X server while it lives (minimise, activation and focus as a desktop has).
struct WindowManager {
  WindowManager() : cleared(ClearStale()) {
    // Ready when the root names a live check window of openbox and lists what it supports. One
    // that ended at once (an earlier one still let go of the screen) is started again, replacing.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    wm = std::make_unique<UiProgram>("/usr/bin/openbox", std::vector<std::string>{"--sm-disable"});
    while (std::chrono::steady_clock::now() < until) {
      const std::string id = CheckWindow();
      if (!id.empty() && ToolOutput({"xprop", "-id", id, "_NET_WM_NAME"}).find("Openbox") != std::string::npos &&
          ToolOutput({"xprop", "-root", "_NET_SUPPORTED"}).find("_NET_ACTIVE_WINDOW") != std::string::npos) {
        up = true;
        return;
      }
      if (!wm->Running()) {
        wm.reset();
        wm = std::make_unique<UiProgram>("/usr/bin/openbox", std::vector<std::string>{"--sm-disable", "--replace"});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // A killed earlier window manager leaves its root properties behind (and a new one may get
  // the same window id): gone before this one starts.
  static bool ClearStale() {
    RunTool({"xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"});
    RunTool({"xprop", "-root", "-remove", "_NET_SUPPORTED"});
    return true;
  }
  // The window id of the root's _NET_SUPPORTING_WM_CHECK, empty when there is none.
  static std::string CheckWindow() {
    const std::string text = ToolOutput({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    const size_t at = text.find("window id # ");
    if (at == std::string::npos) return {};
    std::string id = text.substr(at + 12);
    return id.substr(0, id.find_first_of(" \n,"));
  }
  // Whether it came up.
  bool Up() const { return up; }
  // Waits until the window's property `prop` holds `text` (a loaded machine lags behind).
  static bool WaitProperty(unsigned long xid, const std::string& prop, const std::string& text, int ms = 10000) {
    for (int i = 0; i < ms / 50; ++i) {
      if (ToolOutput({"xprop", "-id", std::to_string(xid), prop}).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits until openbox manages the window, then activates it and waits until it is active.
  static bool Activate(unsigned long xid, int ms = 10000) {
    if (!WaitProperty(xid, "_NET_FRAME_EXTENTS", "=", ms)) return false;
    for (int i = 0; i < ms / 100; ++i) {
      RunTool({"xdotool", "windowactivate", std::to_string(xid)});
      const std::string active = ToolOutput({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
      const size_t at = active.find("window id # ");
      if (at != std::string::npos && std::strtoul(active.c_str() + at + 12, nullptr, 16) == xid) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool cleared = false;
  bool up = false;
  std::unique_ptr<UiProgram> wm;
};

// xdotool as a user: a left click at a screen point, a key, the pointer moved.
inline bool XdoClick(int x, int y) {
  return RunTool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}) == 0;
}
inline bool XdoMove(int x, int y) {
  return RunTool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}) == 0;
}
inline bool XdoKey(const std::string& key) { return RunTool({"xdotool", "key", key}) == 0; }

// Where an element of a window of p is on the screen now: its offset in the window's last print
// over the window's present place (a window manager places a window without a new print).
inline bool ElementOnScreen(UiProgram& p, const std::string& window, const std::string& element, UiRect* out,
                            unsigned long* xidOut = nullptr, int ms = 30000) {
  UiRect win, el;
  unsigned long xid = 0;
  if (!p.Find(window, "", &win, ms, &xid) || !p.Find(window, element, &el, 10000)) return false;
  const std::string info = ToolOutput({"xwininfo", "-id", std::to_string(xid)});
  const size_t ax = info.find("Absolute upper-left X:"), ay = info.find("Absolute upper-left Y:");
  if (ax == std::string::npos || ay == std::string::npos) return false;
  *out = UiRect{el.x - win.x + std::atoi(info.c_str() + ax + 22), el.y - win.y + std::atoi(info.c_str() + ay + 22),
                el.w, el.h};
  if (xidOut) *xidOut = xid;
  return true;
}
// A click there, the window activated first (under a window manager).
inline bool ClickOnScreen(UiProgram& p, const std::string& window, const std::string& element, int ms = 30000) {
  UiRect r;
  unsigned long xid = 0;
  return ElementOnScreen(p, window, element, &r, &xid, ms) && WindowManager::Activate(xid) && XdoClick(r.cx(), r.cy());
}

// A picture of the whole screen as <ORV_UI_SHOTS>/<name>.png when that folder is set (for a
// developer looking at the windows; tests never depend on it).
inline void UiShot(const std::string& name) {
  const char* dir = std::getenv("ORV_UI_SHOTS");
  if (!dir || !*dir) return;
  const char* scale = std::getenv("QT_SCALE_FACTOR");
  const std::string file = std::string(dir) + "/" + name + (scale ? std::string("@") + scale : "") + ".png";
  const char* display = std::getenv("DISPLAY");
  RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-i", display ? display : ":0", "-frames:v", "1", file});
}

}  // namespace testbed
