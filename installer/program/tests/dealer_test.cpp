// The installer's logic with a recording tray: command line, states, IDispatch, tray.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "installer/program/JexInstallDealer.h"
#include "installer/program/JexInstallerIds.h"
#include "installer/program/JexInstallerModule.h"
#include "installer/program/ScriptedInstallWorker.h"
#include "installer/program/tests/RecordingTray.h"
#include "testbed/common/TempDir.h"

using jex_test::RecordingTray;
using Lines = std::vector<std::string>;

namespace {

BSTR B(const std::u16string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// A worker that records its start.
struct RecordingWorker : jex::IInstallWorker {
  explicit RecordingWorker(Lines* log) : log(log) {}
  int DownloadSetup(const std::u16string& product, const std::u16string& params, int wait, VARENUM type,
                    IDispatch* callback) override {
    log->push_back("DownloadSetup " + RecordingTray::U8(product) + "|" + RecordingTray::U8(params) + "|" +
                   std::to_string(wait) + "|" + std::to_string(type) + "|" + (callback ? "callback" : "null"));
    this->callback = callback;
    return 0;
  }
  void UnInit() override { log->push_back("UnInit"); }
  Lines* log;
  IDispatch* callback = nullptr;
};

// The main thread's queue of posted calls.
struct PostQueue {
  jex::MainThreadPoster Poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard<std::mutex> l(m);
      calls.push_back(std::move(fn));
      cv.notify_all();
    };
  }
  // Runs posted calls until pred holds or the time is up.
  bool RunUntil(const std::function<bool()>& pred, int ms = 10000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> l(m);
        if (!cv.wait_until(l, until, [this] { return !calls.empty(); })) return false;
        fn = std::move(calls.front());
        calls.pop_front();
      }
      fn();
    }
    return true;
  }
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> calls;
};

struct Fixture {
  Fixture() {
    dealer = new jex::CJexInstallDealer(tray, [this](jex::MainThreadPoster) {
      auto w = std::make_unique<RecordingWorker>(&workerLog);
      worker = w.get();
      return w;
    }, queue.Poster());
    dealer->AddRef();
  }
  ~Fixture() {
    dealer->Close();
    dealer->Release();
  }
  void Install(const std::u16string& icon = u"") {
    BSTR p = B(u"T"), i = icon.empty() ? nullptr : B(icon);
    EXPECT_EQ(dealer->Install(p, i), S_OK);
    SysFreeString(p);
    SysFreeString(i);
  }
  std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
  PostQueue queue;
  Lines workerLog;
  RecordingWorker* worker = nullptr;
  jex::CJexInstallDealer* dealer;
};

}  // namespace

TEST(JexCommandLine, OptionsAndSwitches) {
  testbed::TempDir config;  // the registration switches write here
  const char* oldConfig = getenv("XDG_CONFIG_HOME");
  const std::string saved = oldConfig ? oldConfig : "";
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  struct Case {
    std::vector<std::string> args;
    bool run;
    std::string product, icon;
    LONG sleep;
  } cases[] = {
      {{"-PRODUCT", "T"}, true, "T", "", 0},
      {{"-Product", "Player_1.2-x", "-ICON", "\"/tmp/my icons/a.png\"", "-Sleep", "2000"},
       true, "Player_1.2-x", "/tmp/my icons/a.png", 2000},
      {{"-icon", "\"only-leading"}, true, "", "only-leading", 0},
      {{"-icon", "only-trailing\""}, true, "", "only-trailing", 0},
      {{"-icon", "\"\"\"x\"\""}, true, "", "\"\"x\"", 0},  // one quote off each end only
      {{"-sleep", "  -5"}, true, "", "", -5},
      {{"-sleep", "12abc"}, true, "", "", 12},
      {{"-sleep", "abc"}, true, "", "", 0},
      {{"-sleep", "99999999999"}, true, "", "", INT32_MAX},
      {{"-product"}, true, "", "", 0},  // no value follows
      {{"x", "-product", "A", "-product", "B"}, true, "B", "", 0},
      {{"/RegServer"}, false, "", "", 0},
      {{"-regserver"}, false, "", "", 0},
      {{"/UnregServer", "-product", "T"}, false, "T", "", 0},
      {{"-product", "/RegServer"}, true, "/RegServer", "", 0},  // a value is not a switch
      {{"-icon", "/tmp/RegServer"}, true, "", "/tmp/RegServer", 0},
      {{"RegServer"}, true, "", "", 0},
      {{"--RegServer"}, true, "", "", 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"JexInstaller"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    jex::CJexInstallerModule module;
    HRESULT hr = E_FAIL;
    std::string what = ::testing::PrintToString(c.args);
    // Registration itself is exercised by the program test; here only whether it runs.
    bool run = module.ParseCommandLine(args, &hr);
    EXPECT_EQ(run, c.run) << what;
    EXPECT_EQ(RecordingTray::U8(module.Product()), c.product) << what;
    EXPECT_EQ(RecordingTray::U8(module.IconName()), c.icon) << what;
    EXPECT_EQ(module.Sleep(), c.sleep) << what;
  }
  if (oldConfig) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

TEST(JexCommandLine, ProductNames) {
  for (const char16_t* ok : {u"T", u"mivtv", u"A_b.c-9", u"..", u"-x"}) EXPECT_TRUE(jex::IsValidProductName(ok));
  for (const char16_t* bad : {u"", u"../x", u"a/b", u"a\\b", u"a b", u"视频", u"a\nb", u"a;b", u"a%b", u"a[b]"})
    EXPECT_FALSE(jex::IsValidProductName(bad)) << RecordingTray::U8(bad);
}

TEST(JexInstallDealer, InstallShowsTheIconAndStartsTheWorker) {
  Fixture f;
  f.Install();
  EXPECT_EQ(f.tray->Take(), (Lines{"add icon#5 tip=Halvern视频", "balloon Halvern视频下载器/正在下载Halvern视频 3000"}));
  ASSERT_EQ(f.workerLog, (Lines{"DownloadSetup T| /S /owner JexInstaller|1|9|callback"}));
  EXPECT_EQ(f.worker->callback, static_cast<IDispatch*>(f.dealer));
  // A second Install keeps the icon and restarts the work.
  f.Install(u"Default");
  EXPECT_EQ(f.tray->Take(), (Lines{"balloon Halvern视频下载器/正在下载Halvern视频 3000"}));
  EXPECT_EQ(f.workerLog.size(), 3u);
}

TEST(JexInstallDealer, IconChoice) {
  struct Case {
    std::u16string name;
    std::string icon;
  } cases[] = {
      {u"", "icon#5"},
      {u"Default", "icon#202"},
      {u"dEFAULT", "icon#202"},
      {u"/icons/good.png", "icon:/icons/good.png"},
      {u"/icons/missing.png", "icon#202"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.tray->loadable = {"/icons/good.png"};
    f.Install(c.name);
    ASSERT_FALSE(f.tray->calls.empty());
    EXPECT_EQ(f.tray->calls[0], "add " + c.icon + " tip=Halvern视频") << RecordingTray::U8(c.name);
    // The tip keeps the chosen icon.
    f.dealer->DownloadCallBack(0, nullptr);
    EXPECT_EQ(f.tray->calls.back(), "modify " + c.icon + " tip=Halvern视频:正在准备下载....");
  }
}

TEST(JexInstallDealer, StatesGiveTipsBalloonsAndTheExitTimer) {
  struct Case {
    LONG state;
    std::u16string result;
    Lines expected;
  } cases[] = {
      {0, u"", {"modify icon#5 tip=Halvern视频:正在准备下载...."}},
      {1, u"45", {"modify icon#5 tip=Halvern视频:正在下载 45%"}},
      {2, u"", {"modify icon#5 tip=Halvern视频:正在安装..."}},
      {3, u"", {"balloon Halvern视频下载器/安装完成,欢迎使用Halvern视频 3000", "timer 2 5000",
                "modify icon#5 tip=Halvern视频:安装完成,欢迎使用Halvern视频"}},
      {-1, u"", {"balloon Halvern视频下载器/启动下载失败! 3000", "timer 2 5000",
                 "modify icon#5 tip=Halvern视频:启动下载失败!"}},
      {-2, u"http://h/setup.exe", {"balloon Halvern视频下载器/安装程序被终止! 3000", "timer 2 5000",
                                   "modify icon#5 tip=Halvern视频:安装程序被终止!"}},
      {-3, u"0", {"balloon Halvern视频下载器/下载失败! 3000", "timer 2 5000", "modify icon#5 tip=Halvern视频:下载失败!"}},
      {-100, u"", {"balloon Halvern视频下载器/下载路径不合法! 3000", "timer 2 5000",
                   "modify icon#5 tip=Halvern视频:下载路径不合法!"}},
      {7, u"", {"timer 2 5000", "modify icon#5 tip=Halvern视频:安装失败!"}},
      {-4, u"", {"timer 2 5000", "modify icon#5 tip=Halvern视频:安装失败!"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.Install();
    f.tray->Take();
    BSTR r = B(c.result);
    EXPECT_EQ(f.dealer->DownloadCallBack(c.state, r), S_OK);
    SysFreeString(r);
    EXPECT_EQ(f.tray->Take(), c.expected) << "state " << c.state;
  }
}

TEST(JexInstallDealer, InvokeServesOnlyDownloadCallBack) {
  Fixture f;
  f.Install();
  f.tray->Take();
  auto call = [&](DISPID id, REFIID riid, std::vector<VARIANTARG> args, UINT named = 0) {
    DISPPARAMS p{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), named};
    HRESULT hr = f.dealer->Invoke(id, riid, 2048, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
    for (auto& a : args) VariantClear(&a);
    return hr;
  };
  auto i4 = [](LONG v) { VARIANTARG a; VariantInit(&a); a.vt = VT_I4; a.lVal = v; return a; };
  auto str = [](const std::u16string& s) { VARIANTARG a; VariantInit(&a); a.vt = VT_BSTR; a.bstrVal = B(s); return a; };
  // rgvarg[1] is the state, rgvarg[0] the text.
  EXPECT_EQ(call(0, IID_NULL, {str(u"45"), i4(1)}), S_OK);
  EXPECT_EQ(f.tray->Take(), (Lines{"modify icon#5 tip=Halvern视频:正在下载 45%"}));
  {
    VARIANTARG n; VariantInit(&n); n.vt = VT_INT; n.intVal = 2;
    EXPECT_EQ(call(0, IID_NULL, {str(u""), n}), S_OK);
    EXPECT_EQ(f.tray->Take(), (Lines{"modify icon#5 tip=Halvern视频:正在安装..."}));
  }
  struct Bad {
    const char* what;
    DISPID id;
    IID riid;
    std::function<std::vector<VARIANTARG>()> args;
    UINT named;
  } bad[] = {
      {"dispid 1 (Install)", 1, IID_NULL, [&] { return std::vector<VARIANTARG>{str(u"icon"), str(u"T")}; }, 0},
      {"dispid 1 with callback arguments", 1, IID_NULL, [&] { return std::vector<VARIANTARG>{str(u""), i4(3)}; }, 0},
      {"another interface id", 0, IID_IDispatch, [&] { return std::vector<VARIANTARG>{str(u""), i4(3)}; }, 0},
      {"state as text", 0, IID_NULL, [&] { return std::vector<VARIANTARG>{str(u""), str(u"3")}; }, 0},
      {"text as number", 0, IID_NULL, [&] { return std::vector<VARIANTARG>{i4(0), i4(3)}; }, 0},
      {"arguments swapped", 0, IID_NULL, [&] { return std::vector<VARIANTARG>{i4(3), str(u"")}; }, 0},
      {"one argument", 0, IID_NULL, [&] { return std::vector<VARIANTARG>{i4(3)}; }, 0},
      {"three arguments", 0, IID_NULL, [&] { return std::vector<VARIANTARG>{str(u""), i4(3), i4(3)}; }, 0},
      {"no arguments", 0, IID_NULL, [&] { return std::vector<VARIANTARG>{}; }, 0},
      {"named arguments", 0, IID_NULL, [&] { return std::vector<VARIANTARG>{str(u""), i4(3)}; }, 2},
  };
  for (auto& b : bad) {
    EXPECT_EQ(call(b.id, b.riid, b.args(), b.named), S_FALSE) << b.what;
    EXPECT_TRUE(f.tray->Take().empty()) << b.what;
  }
  EXPECT_EQ(f.dealer->Invoke(0, IID_NULL, 2048, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), S_FALSE);
  EXPECT_EQ(f.workerLog.size(), 1u) << "nothing was installed again";

  // Names resolve to the dispatch ids; the interfaces answer.
  LPOLESTR name = const_cast<LPOLESTR>(u"downloadcallback");
  DISPID id = 99;
  EXPECT_EQ(f.dealer->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 0);
  name = const_cast<LPOLESTR>(u"Install");
  EXPECT_EQ(f.dealer->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 1);
  name = const_cast<LPOLESTR>(u"Uninstall");
  EXPECT_EQ(f.dealer->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &jex::IID_IJexInstallDealer}) {
    IUnknown* p = nullptr;
    ASSERT_EQ(f.dealer->QueryInterface(*iid, reinterpret_cast<void**>(&p)), S_OK);
    p->Release();
  }
}

TEST(JexInstallerTray, TextsAreCutToTheRecord) {
  const std::u16string a127(127, u'a'), a300(300, u'b'), pair = u"\U0001F600";
  EXPECT_EQ(jex::CutText(a300, 127), a300.substr(0, 127));
  EXPECT_EQ(jex::CutText(a127, 127), a127);
  EXPECT_EQ(jex::CutText(std::u16string(126, u'a') + pair, 127), std::u16string(126, u'a'))
      << "no half pair at the end";
  EXPECT_EQ(jex::CutText(std::u16string(125, u'a') + pair, 127), std::u16string(125, u'a') + pair);

  auto tray = std::make_shared<RecordingTray>();
  jex::CJexInstallerTray t(tray);
  const std::u16string longPrefix(200, u'p');
  t.Create(longPrefix, u"");
  t.SetTipText(u"x");
  t.ShowBalloon(std::u16string(100, u't'), a300);
  EXPECT_EQ(tray->Take(), (Lines{"add icon#5 tip=" + std::string(127, 'p'), "modify icon#5 tip=" + std::string(127, 'p'),
                                 "balloon " + std::string(63, 't') + "/" + std::string(255, 'b') + " 3000"}));
  jex::CJexInstallerTray t2(tray);
  t2.Create(u"Halvern视频", u"");
  tray->Take();
  t2.SetTipText(a300);
  ASSERT_EQ(tray->calls.size(), 1u);
  // "Halvern视频:" is 10 UTF-16 units: 117 of the text fit.
  EXPECT_EQ(tray->calls[0], "modify icon#5 tip=Halvern视频:" + std::string(117, 'b'));
}

TEST(JexInstallerTray, MenuCommandAndExitTimer) {
  auto tray = std::make_shared<RecordingTray>();
  {
    jex::CJexInstallerTray t(tray);
    t.Create(u"Halvern视频", u"");
    tray->Take();
    // Only a right click opens the menu; each opening ends the menu before it.
    tray->sink->OnTrayNotify(jex::WM_LBUTTONUP);
    tray->sink->OnTrayNotify(jex::WM_RBUTTONUP);
    tray->sink->OnTrayNotify(jex::WM_RBUTTONUP);
    EXPECT_EQ(tray->Take(), (Lines{"menu 11250[关闭  ]", "menu 11250[关闭  ]"}));
    EXPECT_EQ(tray->menusAlive, 1);
    tray->sink->OnTrayCommand(11251);
    tray->sink->OnTrayTimer(1);
    EXPECT_TRUE(tray->Take().empty());
    tray->sink->OnTrayCommand(11250);
    EXPECT_EQ(tray->Take(), (Lines{"quit 0"}));
    t.SetTimer(2, 5000);
    tray->sink->OnTrayTimer(2);
    EXPECT_EQ(tray->Take(), (Lines{"timer 2 5000", "kill 2", "quit 0"}));
  }
  // The end of the tray removes the icon and its menu.
  EXPECT_EQ(tray->menusAlive, 0);
  EXPECT_EQ(tray->Take(), (Lines{"kill 2", "delete"}));
  EXPECT_EQ(tray->sink, nullptr);
}

TEST(JexScriptedWorker, ScriptSyntax) {
  std::vector<jex::ScriptStep> steps;
  ASSERT_TRUE(jex::ParseWorkerScript("0:0,20:1:45,5:-3:0,1:3:a:b", &steps));
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[1].delayMs, 20);
  EXPECT_EQ(steps[1].state, 1);
  EXPECT_EQ(steps[1].text, u"45");
  EXPECT_EQ(steps[2].state, -3);
  EXPECT_EQ(steps[3].text, u"a:b");
  for (const char* bad : {"", "0", "x:0", "0:x", "-1:0", "0:0,", "0:0,,1:1"})
    EXPECT_FALSE(jex::ParseWorkerScript(bad, &steps)) << bad;
}

// The class with the scripted worker, installed for product "T".
struct ScriptedRun {
  explicit ScriptedRun(const char* script) {
    EXPECT_TRUE(jex::ParseWorkerScript(script, &steps));
    dealer = new jex::CJexInstallDealer(tray, [this](jex::MainThreadPoster post) {
      return std::make_unique<jex::CScriptedInstallWorker>(steps, std::move(post), false);
    }, queue.Poster());
    dealer->AddRef();
    BSTR p = B(u"T");
    EXPECT_EQ(dealer->Install(p, nullptr), S_OK);
    SysFreeString(p);
  }
  ~ScriptedRun() {
    dealer->Close();
    dealer->Release();
  }
  std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
  PostQueue queue;
  std::vector<jex::ScriptStep> steps;
  jex::CJexInstallDealer* dealer;
};

TEST(JexScriptedWorker, StatesCrossToTheMainThreadInOrder) {
  ScriptedRun run("0:0,10:1:0,10:1:45,10:1:100,10:2,10:3");
  // Every state arrives; the callback is let go at the end of the work.
  ASSERT_TRUE(run.queue.RunUntil([&] { return run.dealer->RefCount() == 1; }));
  Lines tips;
  for (const auto& l : run.tray->Take())
    if (l.rfind("modify ", 0) == 0) tips.push_back(l.substr(l.find("tip=") + 4));
  EXPECT_EQ(tips, (Lines{"Halvern视频:正在准备下载....", "Halvern视频:正在下载 0%", "Halvern视频:正在下载 45%",
                         "Halvern视频:正在下载 100%", "Halvern视频:正在安装...", "Halvern视频:安装完成,欢迎使用Halvern视频"}));
}

TEST(JexScriptedWorker, CloseStopsAWorkerMidScript) {
  ScriptedRun run("0:0,60000:3");
  ASSERT_TRUE(run.queue.RunUntil([&] { return run.tray->calls.size() >= 3; }));
  auto start = std::chrono::steady_clock::now();
  run.dealer->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(run.dealer->RefCount(), 1u) << "the worker let the callback go";
  // Calls still queued after the end do nothing.
  run.tray->Take();
  run.queue.RunUntil([] { return false; }, 200);
  EXPECT_TRUE(run.tray->Take().empty());
}
