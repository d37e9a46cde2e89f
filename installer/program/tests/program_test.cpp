// JexInstaller as a program on the test display: command line, registration, one instance,
// and the end 5 seconds after the last state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/program/JexInstallerIds.h"
#include "platform/win/registry.h"
#include "testbed/common/TempDir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One run of the program with its own runtime and config folders; standard output is read
// line by line with the time each line arrived.
class Installer {
 public:
  Installer(const std::string& runtimeDir, const std::string& configDir, const std::string& script,
            std::vector<std::string> args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("XDG_RUNTIME_DIR=", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
          v.rfind("ORV_JEX_WORKER_SCRIPT=", 0) == 0)
        continue;
      env.push_back(v);
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
    env.push_back("XDG_CONFIG_HOME=" + configDir);
    if (!script.empty()) env.push_back("ORV_JEX_WORKER_SCRIPT=" + script);
    args.insert(args.begin(), std::string(getenv("ORV_BIN_DIR")) + "/JexInstaller");
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    m_start = Clock::now();
    if (posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    m_out = fds[0];
  }
  ~Installer() {
    if (m_pid > 0 && !m_ended) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
  }

  // Waits for a line that starts with prefix; its arrival time, or nothing within the bound.
  bool WaitLine(const std::string& prefix, Clock::time_point* when, int boundMs = 20000) {
    auto until = Clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
      size_t nl;
      while ((nl = m_buf.find('\n')) != std::string::npos) {
        std::string line = m_buf.substr(0, nl);
        m_buf.erase(0, nl + 1);
        if (line.rfind(prefix, 0) == 0) {
          *when = m_lineTime;
          return true;
        }
      }
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p{m_out, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return false;
      char chunk[4096];
      ssize_t n = read(m_out, chunk, sizeof(chunk));
      if (n <= 0) return false;
      m_lineTime = Clock::now();
      m_buf.append(chunk, static_cast<size_t>(n));
    }
  }
  // The exit code and the time of the end; -1 when it did not end within the bound.
  int Wait(Clock::time_point* when = nullptr, int boundMs = 30000) {
    auto until = Clock::now() + std::chrono::milliseconds(boundMs);
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
      if (Clock::now() > until) return -1;
      usleep(5000);
    }
    if (when) *when = Clock::now();
    m_ended = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  Clock::time_point Start() const { return m_start; }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  bool m_ended = false;
  std::string m_buf;
  Clock::time_point m_start, m_lineTime;
};

class JexInstallerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chmod(m_runtime.path().c_str(), 0700), 0);
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "the test command gives a display";
  }
  int RunToEnd(std::vector<std::string> args, const std::string& script = "") {
    Installer run(m_runtime.path(), m_config.path(), script, std::move(args));
    return run.Wait();
  }
  // The registration keys as this test sees them.
  bool Registered(const std::string& key) {
    setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
    bool found = platform::RegKeyExists(platform::HKEY_CLASSES_ROOT, key);
    unsetenv("XDG_CONFIG_HOME");
    return found;
  }
  std::string Value(const std::string& key, const std::string& name) {
    setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
    std::string v = "(none)";
    platform::RegGetString(platform::HKEY_CLASSES_ROOT, key, name, &v);
    unsetenv("XDG_CONFIG_HOME");
    return v;
  }
  testbed::TempDir m_runtime, m_config;
};

const std::string kClsidKey = "CLSID\\{82CB6200-6F94-478B-9907-694C3B33264F}";

TEST_F(JexInstallerRun, CommandLinesThatDoNotRun) {
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{}, 1},                           // no product
      {{"-product", "../x"}, 1},         // not a product name
      {{"-product", "a b"}, 1},
      {{"-product", ""}, 1},
      {{"-icon", "Default", "-sleep", "100"}, 1},
      {{"/RegServer"}, 0},
      {{"-UNREGSERVER"}, 0},
      {{"-RegServer", "-product", "T"}, 0},  // registration does not run the work
  };
  for (const auto& c : cases) {
    auto start = Clock::now();
    EXPECT_EQ(RunToEnd(c.args, "0:3"), c.code) << ::testing::PrintToString(c.args);
    EXPECT_LT(Seconds(Clock::now() - start), 4.0) << "ends at once: " << ::testing::PrintToString(c.args);
  }
}

TEST_F(JexInstallerRun, RegistrationKeys) {
  ASSERT_EQ(RunToEnd({"/RegServer"}), 0);
  const std::string appId = "{509454E1-7747-4D7F-BD0B-0E258F3AFAEF}";
  const std::string exe = std::string(getenv("ORV_BIN_DIR")) + "/JexInstaller";
  EXPECT_EQ(Value("AppID\\" + appId, ""), "JexInstaller");
  EXPECT_EQ(Value("AppID\\JexInstaller.EXE", "AppID"), appId);
  EXPECT_EQ(Value("JexInstaller.JexInstallDealer.1", ""), "JexInstallDealer Class");
  EXPECT_EQ(Value("JexInstaller.JexInstallDealer.1\\CLSID", ""), "{82CB6200-6F94-478B-9907-694C3B33264F}");
  EXPECT_EQ(Value("JexInstaller.JexInstallDealer", ""), "JexInstallDealer Class");
  EXPECT_EQ(Value("JexInstaller.JexInstallDealer\\CLSID", ""), "{82CB6200-6F94-478B-9907-694C3B33264F}");
  EXPECT_EQ(Value("JexInstaller.JexInstallDealer\\CurVer", ""), "JexInstaller.JexInstallDealer.1");
  EXPECT_EQ(Value(kClsidKey, ""), "JexInstallDealer Class");
  EXPECT_EQ(Value(kClsidKey, "AppID"), appId);
  EXPECT_EQ(Value(kClsidKey + "\\ProgID", ""), "JexInstaller.JexInstallDealer.1");
  EXPECT_EQ(Value(kClsidKey + "\\VersionIndependentProgID", ""), "JexInstaller.JexInstallDealer");
  EXPECT_EQ(Value(kClsidKey + "\\LocalServer32", ""), exe);
  EXPECT_EQ(Value(kClsidKey + "\\TypeLib", ""), "{CF7B7E0D-861C-4044-AA47-73E374241551}");
  EXPECT_TRUE(Registered(kClsidKey + "\\Programmable"));

  // Registration rewrites the class key whole: a stray subkey goes.
  setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
  ASSERT_TRUE(platform::RegSetString(platform::HKEY_CLASSES_ROOT, kClsidKey + "\\Stray", "", "x"));
  ASSERT_TRUE(platform::RegSetString(platform::HKEY_CLASSES_ROOT, "CLSID\\{OTHER}", "", "other class"));
  unsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(RunToEnd({"-regserver"}), 0);
  EXPECT_FALSE(Registered(kClsidKey + "\\Stray"));

  ASSERT_EQ(RunToEnd({"/UnregServer"}), 0);
  for (const std::string& gone : {kClsidKey, std::string("JexInstaller.JexInstallDealer.1"),
                                  std::string("JexInstaller.JexInstallDealer"), "AppID\\" + appId,
                                  std::string("AppID\\JexInstaller.EXE")})
    EXPECT_FALSE(Registered(gone)) << gone;
  EXPECT_TRUE(Registered("CLSID")) << "never removed";
  EXPECT_TRUE(Registered("AppID")) << "never removed";
  EXPECT_EQ(Value("CLSID\\{OTHER}", ""), "other class");
}

TEST_F(JexInstallerRun, OneInstanceOnly) {
  Installer first(m_runtime.path(), m_config.path(), "0:0,60000:3", {"-product", "T"});
  Clock::time_point t;
  ASSERT_TRUE(first.WaitLine("worker state 0", &t));
  EXPECT_EQ(RunToEnd({"-product", "T"}, "0:3"), 1);
  EXPECT_EQ(RunToEnd({"/RegServer"}), 1);
  EXPECT_FALSE(Registered("CLSID")) << "the second instance did nothing";
}

TEST_F(JexInstallerRun, SleepIconAndTheEndFiveSecondsAfterTheLastState) {
  testbed::TempDir icons;
  // A real PNG icon file (the program's own resources are PNGs too).
  const std::string icon = icons.file("my icon.png");
  {
    const std::string src = std::string(getenv("ORV_SOURCE_DIR")) + "/installer/program/icons/icon202.png";
    ASSERT_TRUE(std::filesystem::copy_file(src, icon));
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string script;
    const char* last;
    double minStart;
  } cases[] = {
      {"-product T", {"-product", "T"}, "0:0,200:1:45,200:2,200:3", "worker state 3", 0},
      {"sleep, quoted icon", {"-PRODUCT", "T", "-icon", "\"" + icon + "\"", "-sleep", "2000"}, "0:0,300:-3:0",
       "worker state -3", 2.0},
      {"state 7", {"-product", "T", "-icon", "Default"}, "0:0,100:7", "worker state 7", 0},
  };
  for (const auto& c : cases) {
    Installer run(m_runtime.path(), m_config.path(), c.script, c.args);
    Clock::time_point started, last, ended;
    ASSERT_TRUE(run.WaitLine("worker state 0", &started)) << c.what;
    EXPECT_GE(Seconds(started - run.Start()), c.minStart) << c.what << ": the tray comes after the delay";
    ASSERT_TRUE(run.WaitLine(c.last, &last)) << c.what;
    ASSERT_EQ(run.Wait(&ended), 0) << c.what;
    const double after = Seconds(ended - last);
    EXPECT_GE(after, 4.5) << c.what;
    EXPECT_LE(after, 5.5) << c.what;
    printf("%s: worker started %.3f s after the start, the program ended %.3f s after the last state\n", c.what,
           Seconds(started - run.Start()), after);
  }
}

}  // namespace
