// A PulseAudio daemon of a test's own (null sink "speaker" as default sink, sine source
// "sine_mic"), for tests that change the server in ways other tests must not see. Point the
// process at it with Use(); Restore() (or the destructor) points it back.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

namespace testbed {

class PrivatePulse {
 public:
  PrivatePulse() {
    m_server = "unix:" + m_dir.file("native");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("PULSE_", 0) == 0 || v.rfind("XDG_RUNTIME_DIR=", 0) == 0 || v.rfind("HOME=", 0) == 0) continue;
      env.push_back(v);
    }
    env.push_back("HOME=" + m_dir.path());
    env.push_back("XDG_RUNTIME_DIR=" + m_dir.path());
    env.push_back("PULSE_RUNTIME_PATH=" + m_dir.file("rt"));
    env.push_back("PULSE_STATE_PATH=" + m_dir.file("state"));
    env.push_back("PULSE_CONFIG_PATH=" + m_dir.file("config"));
    std::vector<std::string> args = {
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
        "--log-target=file:" + m_dir.file("pulse.log"),
        "-L", "module-native-protocol-unix socket=" + m_dir.file("native") + " auth-anonymous=1",
        "-L", "module-null-sink sink_name=speaker sink_properties=device.description=Speaker",
        "-L", "module-sine-source source_name=sine_mic frequency=440"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&m_pid, "pulseaudio", &fa, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    for (int i = 0; i < 100 && m_pid > 0 && !Pactl({"info"}); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_ready = m_pid > 0 && Pactl({"info"});
  }
  ~PrivatePulse() {
    Restore();
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int st = 0;
      for (int i = 0; i < 50 && waitpid(m_pid, &st, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (waitpid(m_pid, &st, WNOHANG) == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &st, 0);
      }
    }
  }
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  bool Ready() const { return m_ready; }
  const std::string& Server() const { return m_server; }

  // pactl against this daemon; true when it succeeded.
  bool Pactl(std::vector<std::string> args, std::string* out = nullptr) const {
    args.insert(args.begin(), {"pactl", "-s", m_server});
    return RunTool(args, out) == 0;
  }

  // This process's sound-server clients talk to this daemon until Restore().
  void Use() {
    if (!m_saved) {
      const char* old = getenv("PULSE_SERVER");
      m_had = old != nullptr;
      m_old = old ? old : "";
      m_saved = true;
    }
    setenv("PULSE_SERVER", m_server.c_str(), 1);
  }
  void Restore() {
    if (!m_saved) return;
    if (m_had)
      setenv("PULSE_SERVER", m_old.c_str(), 1);
    else
      unsetenv("PULSE_SERVER");
    m_saved = false;
  }

 private:
  TempDir m_dir;
  std::string m_server;
  pid_t m_pid = -1;
  bool m_ready = false;
  bool m_saved = false;
  bool m_had = false;
  std::string m_old;
};

}  // namespace testbed
