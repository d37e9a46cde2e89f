// The download-and-install engine against the platform emulator, the test PKI and a real setup
// program; the P2P way with the real libSwarmapi.so; and JexInstaller end to end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>

#include "installer/common/tests/TestFiles.h"
#include "installer/program/JexInstallerIds.h"
#include "installer/worker/LiveInstallerImpl.h"
#include "platform/crypto/signature.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"
#include "testbed/p2parchive/P2PArchive.h"
#include "testbed/pki/TestPki.h"
#include "testbed/platformserver/PlatformServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using jex::CLiveInstallerImpl;

namespace {

testbed::TempDir* g_home;
testbed::TempDir* g_setupDir;
testbed::TestPki* g_pki;

std::string CacheFolder() { return g_home->path() + "/Halvern/JexInstallCache/"; }
std::string SetupDir() { return g_setupDir->path() + "/"; }

using installer_test::ReadFile;
using installer_test::WriteFile;

std::vector<std::string> LogEntries() { return installer_test::InstallLogEntries(CacheFolder() + "install.log"); }

bool HasEntry(const std::vector<std::string>& log, const std::string& text) {
  for (const auto& l : log)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// What the setup program recorded: its process id and arguments; empty when it did not run.
std::vector<std::string> SetupRun() {
  std::vector<std::string> lines;
  std::ifstream in(SetupDir() + "ran");
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The files the engine may leave in its cache folder: none but the log and the P2P folders.
std::vector<std::string> CacheLeftovers() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(CacheFolder())) {
    const std::string name = e.path().filename().string();
    if (name != "install.log" && !e.is_directory()) out.push_back(name);
  }
  return out;
}

// The caller's callback: records every state with the thread it arrived on.
class Recorder : public CUnknown, public IDispatch {
 public:
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IDispatch) return GetInterface(static_cast<IDispatch*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(riid == IID_NULL);
    EXPECT_EQ(lcid, 2048u);
    EXPECT_EQ(flags, DISPATCH_METHOD);
    EXPECT_EQ(p->cArgs, 2u);
    EXPECT_EQ(p->rgvarg[1].vt, VT_I4);
    EXPECT_EQ(p->rgvarg[0].vt, VT_BSTR);
    onMain &= QThread::currentThread() == QCoreApplication::instance()->thread();
    BSTR b = p->rgvarg[0].bstrVal;
    states.push_back({p->rgvarg[1].lVal, platform::Utf16ToUtf8(std::u16string(b, SysStringLen(b)))});
    if (onState) onState(states.back().first, states.back().second);
    return S_OK;
  }

  std::vector<std::pair<LONG, std::string>> states;
  std::function<void(LONG, const std::string&)> onState;
  bool onMain = true;

 protected:
  IUnknown* UnknownFace() override { return static_cast<IDispatch*>(this); }
};

// Serves the main thread's loop until done() holds or the bound passes.
bool RunLoopUntil(const std::function<bool()>& done, int boundMs) {
  const auto until = Clock::now() + std::chrono::milliseconds(boundMs);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done() || Clock::now() > until) QCoreApplication::exit(0);
  });
  poll.start(10);
  if (!done()) QCoreApplication::exec();
  return done();
}

std::string RandomData(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, 0);
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

class Engine : public ::testing::Test {
 protected:
  static constexpr const char* kSettingsPath = "/client_web/mivlive_download/mivlive_download_url.ini";
  static constexpr const char* kDefaultPath = "/mivtv/mivlivesetup.exe";

  void SetUp() override {
    ASSERT_TRUE(m_server.ok());
    ASSERT_TRUE(g_pki->ok());
    for (const auto& e : fs::directory_iterator(SetupDir())) fs::remove(e.path());
    m_logStart = LogEntries().size();
  }
  void TearDown() override { m_engine.reset(); }

  // The setup program padded to size bytes, signed by who ("-": unsigned).
  std::string MakeSetup(size_t size, const std::string& who) {
    const std::string path = m_dir.file("setup" + std::to_string(m_made++) + ".exe");
    std::string data = ReadFile(ORV_TEST_SETUP);
    if (data.size() < size) data += RandomData(size - data.size());
    WriteFile(path, data);
    if (who != "-") {
      EXPECT_TRUE(g_pki->Sign(path, who));
    }
    return path;
  }
  // Serves a setup file and its signature at path.
  void Serve(const std::string& path, const std::string& setup, Json::Value options = Json::Value()) {
    ASSERT_TRUE(m_server.SetFile(path, ReadFile(setup), options));
    if (fs::exists(setup + ".sig")) {
      ASSERT_TRUE(m_server.SetFile(path + ".sig", ReadFile(setup + ".sig")));
    } else {
      m_server.RemoveFile(path + ".sig");
    }
  }
  void Settings(const std::string& text) { ASSERT_TRUE(m_server.SetFile(kSettingsPath, text)); }
  std::string Url(const std::string& path) { return m_server.url("download", path); }

  // Starts the engine for product; states go to m_rec.
  void Start(const std::string& product = "Jexplayer") {
    m_rec = new Recorder;
    m_engine = std::make_unique<CLiveInstallerImpl>(
        [](std::function<void()> fn) {
          QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
        },
        jex::InstallerUrls{Url(kSettingsPath), Url(kDefaultPath)});
    ASSERT_EQ(m_engine->DownloadSetup(platform::Utf8ToUtf16(product), jex::kSetupParams, 1, VT_DISPATCH,
                                      m_rec.Get()),
              0);
  }
  // Until the engine let the callback go (the worker's last act).
  bool WaitEnd(int boundMs = 60000) {
    return RunLoopUntil([this] { return m_rec->RefCount() == 1; }, boundMs);
  }
  LONG LastState() const { return m_rec->states.empty() ? 99 : m_rec->states.back().first; }
  std::vector<std::string> NewLog() {
    auto all = LogEntries();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(m_logStart, all.size())), all.end());
  }

  testbed::PlatformServer m_server;
  testbed::TempDir m_dir;
  std::unique_ptr<CLiveInstallerImpl> m_engine;
  ComPtr<Recorder> m_rec;
  size_t m_logStart = 0;
  int m_made = 0;
};

TEST_F(Engine, TheSetupAddressComesFromTheSettingsFile) {
  const std::string setup = MakeSetup(0, "maker");
  for (const char* path : {kDefaultPath, "/product/setup.exe", "/all/setup.exe"}) Serve(path, setup);
  struct Case {
    const char* what;
    std::string settings;
    const char* requested;
  } cases[] = {
      {"the product's url", "[Jexplayer]\r\nurl=" + Url("/product/setup.exe") + "\r\n[DefaultInstallParam]\r\nurl=" +
                                Url("/all/setup.exe") + "\r\n",
       "/product/setup.exe"},
      {"the url for every product", "[Other]\r\nurl=" + Url("/product/setup.exe") +
                                        "\r\n[defaultinstallparam]\r\nurl=" + Url("/all/setup.exe") + "\r\n",
       "/all/setup.exe"},
      {"no url: the built-in address", "[Jexplayer]\r\nuse_p2p=0\r\n[P2P]\r\nurl=\r\n", kDefaultPath},
      {"only http/https is taken", "[Jexplayer]\r\nurl=file:///etc/passwd\r\n[DefaultInstallParam]\r\nurl=ftp://" +
                                       m_server.host("download") + "/all/setup.exe\r\n",
       kDefaultPath},
  };
  for (const auto& c : cases) {
    SetUp();
    ASSERT_TRUE(m_server.Reset());
    for (const char* path : {kDefaultPath, "/product/setup.exe", "/all/setup.exe"}) Serve(path, setup);
    Settings(c.settings);
    Start();
    ASSERT_TRUE(WaitEnd()) << c.what;
    EXPECT_EQ(LastState(), 3) << c.what;
    int asked = 0;
    for (const auto& r : m_server.Log()) {
      const std::string p = r["rawpath"].asString();
      if (p.find("setup.exe") == std::string::npos || p.find(".sig") != std::string::npos) continue;
      EXPECT_EQ(p, c.requested) << c.what;
      ++asked;
    }
    EXPECT_EQ(asked, 1) << c.what;
    EXPECT_EQ(m_server.Requests(kSettingsPath).size(), 1u) << c.what;
    EXPECT_TRUE(CacheLeftovers().empty()) << c.what << ": the settings file is deleted after reading";
  }
}

TEST_F(Engine, AThrottledHttpDownloadRunsTheSetupAndLeavesNothing) {
  // Leftovers of an earlier run.
  for (const char* f : {"JexplayerSetup1.exe", "part.tdl", "JexplayerSetup1.exe.sig"}) WriteFile(CacheFolder() + f, "x");
  const std::string setup = MakeSetup(8 << 20, "maker");
  Json::Value throttle;
  throttle["rate"] = 4 << 20;
  Serve(kDefaultPath, setup, throttle);
  Settings("[DefaultInstallParam]\r\nurl=" + Url(kDefaultPath) + "\r\n");
  const auto began = Clock::now();
  Start();
  ASSERT_TRUE(WaitEnd());
  printf("8 MiB at 4 MiB/s: %.2f s from the start to the release of the callback, %zu states\n",
         std::chrono::duration<double>(Clock::now() - began).count(), m_rec->states.size());
  EXPECT_TRUE(m_rec->onMain) << "states reach the callback on the main thread";

  // 0, 1 "0", 1 with percentages never decreasing up to 100, 2, 3.
  const auto& s = m_rec->states;
  ASSERT_GE(s.size(), 5u);
  EXPECT_EQ(s[0], std::make_pair(LONG{0}, std::string()));
  EXPECT_EQ(s[1], std::make_pair(LONG{1}, std::string("0")));
  int last = 0;
  size_t i = 2;
  for (; i < s.size() && s[i].first == 1; ++i) {
    const int p = std::stoi(s[i].second);
    EXPECT_GE(p, last);
    last = p;
  }
  EXPECT_EQ(last, 100);
  EXPECT_GT(i, 10u) << "the progress shows as it goes";
  ASSERT_EQ(s.size(), i + 2);
  EXPECT_EQ(s[i], std::make_pair(LONG{2}, std::string()));
  EXPECT_EQ(s[i + 1], std::make_pair(LONG{3}, std::string()));

  // The setup ran from the cache folder with the silent parameters; nothing stays.
  const auto ran = SetupRun();
  ASSERT_EQ(ran.size(), 5u);
  EXPECT_EQ(ran[1].rfind(CacheFolder() + "JexplayerSetup", 0), 0u) << ran[1];
  EXPECT_EQ(std::vector<std::string>(ran.begin() + 2, ran.end()), (std::vector<std::string>{"/S", "/owner", "JexInstaller"}));
  EXPECT_FALSE(fs::exists(ran[1]));
  EXPECT_TRUE(CacheLeftovers().empty()) << ::testing::PrintToString(CacheLeftovers());

  // The worker writes its last line after it let the callback go.
  RunLoopUntil([this] { return HasEntry(NewLog(), "DownloadSetupProc end"); }, 10000);
  const auto log = NewLog();
  for (const char* line : {"DownloadSetup", "DownloadSetupProc entry", "NotifyState: nState(0), lpszResult(\"\")",
                           "NotifyState: nState(1), lpszResult(\"0\")", "Downlaod packege with Http!",
                           "OnStartBinding: m_state = DL_PROGRESS", "OnProgress ulProgress(", "DownlaodFile S_OK",
                           "OnStopBinding: hresult(0x       0), szError(\"\")", "NotifyState: nState(2)",
                           "Launch Setup successed!", "Setup successed!", "NotifyState: nState(3)",
                           "MainWndProc WM_RELEASECALLBACK", "DownloadSetupProc end"})
    EXPECT_TRUE(HasEntry(log, line)) << line;
  EXPECT_TRUE(HasEntry(log, "DownlaodFile: szUrl(\"" + Url(kSettingsPath) + "\"), szFileName(\"" + CacheFolder() +
                                "mivlive_download_url"));
  EXPECT_FALSE(HasEntry(log, "DeleteFile failed!"));
}

TEST_F(Engine, ASetupThatFailsOrIsNotTheMakersGivesMinus2) {
  struct Case {
    const char* what;
    const char* who;
    bool tamper;
    long exitCode;
    bool runs;
    const char* logLine;
  } cases[] = {
      {"exit code 3010", "maker", false, 3010, true, "Setup exit with 194!"},
      {"unsigned", "-", false, 0, false, "Illegal Setup File!["},
      {"foreign publisher", "foreign", false, 0, false, "Illegal Setup File!["},
      {"tampered after signing", "maker", true, 0, false, "Illegal Setup File!["},
  };
  for (const auto& c : cases) {
    SetUp();
    const std::string setup = MakeSetup(0, c.who);
    if (c.tamper) {
      std::string data = ReadFile(setup);
      data[data.size() / 2] ^= 0x40;
      WriteFile(setup, data);
    }
    Serve(kDefaultPath, setup);
    Settings("[DefaultInstallParam]\r\nurl=" + Url(kDefaultPath) + "\r\n");
    WriteFile(SetupDir() + "exit", std::to_string(c.exitCode));
    Start();
    ASSERT_TRUE(WaitEnd()) << c.what;
    ASSERT_FALSE(m_rec->states.empty());
    EXPECT_EQ(m_rec->states.back(), std::make_pair(LONG{-2}, Url(kDefaultPath))) << c.what;
    EXPECT_EQ(!SetupRun().empty(), c.runs) << c.what;
    EXPECT_TRUE(HasEntry(NewLog(), c.logLine)) << c.what;
    EXPECT_TRUE(CacheLeftovers().empty()) << c.what;
    fs::remove(SetupDir() + "ran");
  }
}

TEST_F(Engine, DownloadFailuresGiveMinus3) {
  const std::string setup = MakeSetup(0, "maker");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* logLine;
  } cases[] = {
      {"no settings file", [&] { m_server.Sticky(kSettingsPath, testbed::PlatformServer::Answer("gone", 404)); },
       "Downlaod ConfigFile failed!"},
      {"no setup", [&] { Settings("[DefaultInstallParam]\r\nurl=" + Url("/missing.exe") + "\r\n"); },
       "DownlaodFile DOWNLOAD_FILE_FAILED"},
  };
  for (const auto& c : cases) {
    SetUp();
    ASSERT_TRUE(m_server.Reset());
    Serve(kDefaultPath, setup);
    c.arrange();
    Start();
    ASSERT_TRUE(WaitEnd()) << c.what;
    EXPECT_EQ(m_rec->states.back(), std::make_pair(LONG{-3}, std::string("0"))) << c.what;
    EXPECT_TRUE(SetupRun().empty()) << c.what;
    EXPECT_TRUE(HasEntry(NewLog(), c.logLine)) << c.what;
    EXPECT_TRUE(CacheLeftovers().empty()) << c.what;
  }
  // The setup is asked for twice before the worker gives up.
  EXPECT_EQ(m_server.Requests("/missing.exe").size(), 2u);
}

TEST_F(Engine, AnAbortWhileDownloadingGivesMinus3) {
  const std::string setup = MakeSetup(8 << 20, "maker");
  Json::Value slow;
  slow["rate"] = 256 << 10;
  Serve(kDefaultPath, setup, slow);
  Settings("[DefaultInstallParam]\r\nurl=" + Url(kDefaultPath) + "\r\n");
  Start();
  Clock::time_point abortedAt{};
  m_rec->onState = [&](LONG state, const std::string& text) {
    if (state == 1 && text != "0" && abortedAt == Clock::time_point{}) {
      abortedAt = Clock::now();
      m_engine->Abort();
    }
  };
  ASSERT_TRUE(WaitEnd());
  ASSERT_NE(abortedAt, Clock::time_point{});
  printf("abort while downloading: the worker ended %.3f s later\n",
         std::chrono::duration<double>(Clock::now() - abortedAt).count());
  EXPECT_LT(Clock::now() - abortedAt, std::chrono::seconds(3));
  EXPECT_EQ(m_rec->states.back(), std::make_pair(LONG{-3}, std::string("0")));
  EXPECT_TRUE(SetupRun().empty());
  EXPECT_TRUE(CacheLeftovers().empty()) << "the partial setup is removed";
  // Only one request: an abort is not retried.
  EXPECT_EQ(m_server.Requests(kDefaultPath).size(), 1u);
}

TEST_F(Engine, AnAbortWhileTheSetupRunsGivesMinus2AndLeavesItRunning) {
  const std::string setup = MakeSetup(0, "maker");
  Serve(kDefaultPath, setup);
  Settings("[DefaultInstallParam]\r\nurl=" + Url(kDefaultPath) + "\r\n");
  WriteFile(SetupDir() + "sleep_ms", "30000");
  Start();
  ASSERT_TRUE(RunLoopUntil([] { return !SetupRun().empty(); }, 30000));
  const pid_t pid = std::stoi(SetupRun()[0]);
  const auto abortedAt = Clock::now();
  m_engine->Abort();
  ASSERT_TRUE(WaitEnd());
  printf("abort while the setup runs: the worker ended %.3f s later\n",
         std::chrono::duration<double>(Clock::now() - abortedAt).count());
  EXPECT_LT(Clock::now() - abortedAt, std::chrono::seconds(3));
  EXPECT_EQ(m_rec->states.back(), std::make_pair(LONG{-2}, Url(kDefaultPath)));
  EXPECT_TRUE(HasEntry(NewLog(), "User Cancle the Web Page!"));
  EXPECT_EQ(m_engine->LeftSetup(), pid);
  EXPECT_EQ(kill(pid, 0), 0) << "the setup is left running";
  EXPECT_TRUE(CacheLeftovers().empty());
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(Engine, TheP2PWayEndToEnd) {
  // Signed modules in the archive of the settings file; the setup comes in parallel ranges.
  const std::string staged = m_dir.file("libSwarmapi.so");
  fs::copy_file(ORV_SWARM_MODULE, staged);
  const std::string zip = m_dir.file("p2p.zip");
  ASSERT_TRUE(testbed::P2PArchive::Make(zip, g_pki->dir(), "maker", {staged}));
  ASSERT_TRUE(m_server.SetFile("/client_web/p2p/modules.zip", ReadFile(zip)));
  const std::string setup = MakeSetup(3 << 20, "maker");
  Json::Value throttle;
  throttle["rate"] = 1 << 20;
  Serve(kDefaultPath, setup, throttle);
  Settings("[DefaultInstallParam]\r\nurl=" + Url(kDefaultPath) + "\r\n[P2P]\r\nurl=" +
           Url("/client_web/p2p/modules.zip") + "\r\nmin_ver=0.0.0.1\r\n[Jexplayer]\r\nuse_p2p=1\r\n");
  Start();
  ASSERT_TRUE(WaitEnd(120000));
  EXPECT_EQ(LastState(), 3);
  EXPECT_TRUE(m_rec->onMain);
  std::vector<int> percents;
  for (const auto& st : m_rec->states)
    if (st.first == 1) percents.push_back(std::stoi(st.second));
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);

  const auto log = NewLog();
  EXPECT_TRUE(HasEntry(log, "Downlaod packege with P2P!"));
  EXPECT_TRUE(HasEntry(log, "P2P DownlaodFile: szUrl(\"" + Url(kDefaultPath) + "\")"));
  EXPECT_TRUE(HasEntry(log, "OnP2PProgress dwProgress(100)"));
  EXPECT_FALSE(HasEntry(log, "Downlaod packege with Http!"));
  int ranged = 0;
  for (const auto& r : m_server.Requests(kDefaultPath)) {
    if (r["headers"].isMember("Range") && r["status"].asInt() == 206) ++ranged;
  }
  EXPECT_GE(ranged, 2) << "the setup came through the P2P service";
  EXPECT_EQ(SetupRun().size(), 5u);
  EXPECT_EQ(platform::ProfileString(CacheFolder() + "P2P/program.ini", "Jexplayer", "lasturl"), Url(kDefaultPath));
  EXPECT_TRUE(CacheLeftovers().empty());

  // Modules that fail their check are cleared, and the setup comes over HTTP.
  SetUp();
  ASSERT_TRUE(testbed::P2PArchive::Make(zip, g_pki->dir(), "foreign", {staged}));
  ASSERT_TRUE(m_server.SetFile("/client_web/p2p/modules.zip", ReadFile(zip)));
  fs::remove_all(CacheFolder() + "P2P");
  Start();
  ASSERT_TRUE(WaitEnd(120000));
  EXPECT_EQ(LastState(), 3);
  EXPECT_TRUE(HasEntry(NewLog(), "Downlaod packege with Http!"));
  EXPECT_FALSE(fs::exists(CacheFolder() + "P2P/libSwarmapi.so"));
}

// The program itself: its own program folder with the emulator's Services.ini and the test trust
// anchors, the setup downloaded and run, the end 5 seconds after the last state.
TEST_F(Engine, JexInstallerDownloadsAndRunsTheSetup) {
  const std::string setup = MakeSetup(1 << 20, "maker");
  Serve(kDefaultPath, setup);
  const std::string prog = m_dir.file("prog") + "/";
  fs::create_directories(prog + "res/trust");
  fs::copy_file(std::string(getenv("ORV_BIN_DIR")) + "/JexInstaller", prog + "JexInstaller");
  for (const auto& e : fs::directory_iterator(g_pki->trustDir())) fs::copy_file(e.path(), prog + "res/trust/" + e.path().filename().string());
  ASSERT_TRUE(m_server.WriteServicesIni(prog + "Services.ini"));
  testbed::TempDir runtime;
  ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
  std::string out;
  const auto start = Clock::now();
  const int rc = testbed::RunTool({"env", "XDG_RUNTIME_DIR=" + runtime.path(), "QT_QPA_PLATFORM=offscreen",
                                   prog + "JexInstaller", "-product", "Jexplayer"},
                                  &out, true);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(rc, 0) << out;
  EXPECT_GE(took, 5.0) << "the exit timer runs after the last state";
  EXPECT_LT(took, 30.0);
  const auto ran = SetupRun();
  ASSERT_EQ(ran.size(), 5u);
  EXPECT_EQ(ran[4], "JexInstaller");
  const auto log = NewLog();
  EXPECT_TRUE(HasEntry(log, "NotifyState: nState(2)"));
  EXPECT_TRUE(HasEntry(log, "NotifyState: nState(3)"));
  EXPECT_TRUE(HasEntry(log, "MainWndProc WM_RELEASECALLBACK"));
  EXPECT_TRUE(CacheLeftovers().empty());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_home = new testbed::TempDir;
  g_setupDir = new testbed::TempDir;
  setenv("XDG_CACHE_HOME", g_home->path().c_str(), 1);
  setenv("ORV_TEST_SETUP_DIR", g_setupDir->path().c_str(), 1);
  fs::create_directories(CacheFolder());
  fs::permissions(g_home->path() + "/Halvern", fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(CacheFolder(), fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(CacheFolder() + "install.log").close();
  g_pki = new testbed::TestPki;
  platform::crypto::SetTrustFolder(g_pki->trustDir());
  QCoreApplication app(argc, argv);
  const int rc = RUN_ALL_TESTS();
  delete g_pki;
  delete g_setupDir;
  delete g_home;
  return rc;
}
