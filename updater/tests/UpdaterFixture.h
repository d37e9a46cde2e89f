// What the updater's tests share: the platform emulator, the test PKI, a signed fake
// installer and a recording view.
#pragma once
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/tests/ProgramLayout.h"
#include "platform/win/process.h"
#include "testbed/common/TempDir.h"
#include "testbed/pki/TestPki.h"
#include "testbed/platformserver/PlatformServer.h"
#include "updater/UpdateView.h"

namespace updater_test {

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits (bounded) until pred holds.
inline bool WaitUntil(const std::function<bool()>& pred, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// A fake installer: a script that writes its arguments, one a line, then its pid and session
// id, to the file named by ORV_FAKE_INSTALLER_OUT.
inline std::string FakeInstallerScript() {
  return "#!/bin/sh\n"
         "out=\"$ORV_FAKE_INSTALLER_OUT\"\n"
         "{ for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done\n"
         "  printf 'pid %s\\n' \"$$\"\n"
         "  printf 'sid %s\\n' \"$(cut -d' ' -f6 /proc/$$/stat)\"; } > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";
}

// Package and its signature, made once per offer.
struct Package {
  std::string data;
  std::string sig;
};

// Signs data as who (with bag) in a temporary folder.
inline Package SignedPackage(testbed::TestPki& pki, const std::string& data, const std::string& who) {
  testbed::TempDir dir;
  dir.write("pkg", data);
  Package p{data, ""};
  if (pki.Sign(dir.file("pkg"), who)) p.sig = dir.read("pkg.sig");
  return p;
}

// A view that records what the windows do and follows a script instead of a user.
class CRecordingView : public CHeadlessUpdateView {
 public:
  CRecordingView() : CHeadlessUpdateView(false) {}

  // Called on every turn of the modal loop; may click through Press.
  std::function<void(CRecordingView&)> onTurn;
  // Answers of the prompts in order (1 when none is left).
  std::vector<int> answers;

  struct PromptCall {
    std::u16string title, text;
    int mode;
  };
  std::vector<PromptCall> prompts;
  std::vector<int> positions;           // each progress position set
  std::vector<std::u16string> percents; // each percent text set
  std::map<std::string, bool> initial;  // visibility right after OnInit
  std::vector<std::string> timersSet;

  void Press(const std::string& element) { Click(element); }
  void SysClose() { Click("#close"); }

  int Prompt(const std::u16string& title, const std::u16string& text, int mode) override {
    prompts.push_back({title, text, mode});
    const int a = answers.empty() ? 1 : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return a;
  }
  void SetProgressPos(const std::string& e, int pos) override {
    positions.push_back(pos);
    CHeadlessUpdateView::SetProgressPos(e, pos);
  }
  void SetText(const std::string& e, const std::u16string& text) override {
    if (e == "percent") percents.push_back(text);
    CHeadlessUpdateView::SetText(e, text);
  }
  void SetTimer(int id, unsigned ms) override {
    timersSet.push_back(std::to_string(id) + "/" + std::to_string(ms));
    CHeadlessUpdateView::SetTimer(id, ms);
  }

 protected:
  void WhenWaiting() override {
    if (initial.empty()) {
      for (const char* e : {"updateTip", "UpdatingTip", "percent", "checkinfo", "update", "cancel", "progress",
                            "no_version", "update_version", "close"})
        initial[e] = Visible(e);
    }
  }
  void OnTurn() override {
    if (onTurn) onTurn(*this);
  }
};

// A script for the recording view: presses each element once at the first turn, and once the
// window has prompted, presses `afterPrompt` (empty: nothing).
inline std::function<void(CRecordingView&)> PressOnce(std::vector<std::string> elements,
                                                       std::string afterPrompt = "cancel") {
  return [elements, afterPrompt, done = false](CRecordingView& v) mutable {
    if (!done) {
      done = true;
      for (const auto& e : elements) v.Press(e);
    }
    if (!afterPrompt.empty() && !v.prompts.empty()) v.Press(afterPrompt);
  };
}

// root/bin is the program folder: OrvLiveUp, the libraries, "OrvLive" and "OrvEncoder" (the
// stand-in, carrying OrvLive's version note), Services.ini, res/trust/, logging on; with
// windows also the updater's layouts and the skin.
struct UpdaterLayout {
  UpdaterLayout(const testbed::PlatformServer& server, const testbed::TestPki& pki, bool windows = false) {
    namespace fs = std::filesystem;
    const std::string bin = Env("ORV_BIN_DIR");
    fs::create_directories(root.file("bin/res/trust"));
    fs::copy_file(bin + "/OrvLiveUp", root.file("bin/OrvLiveUp"));
    for (const auto& e : fs::directory_iterator(bin)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("lib", 0) == 0 && name.find(".so") != std::string::npos)
        fs::copy_file(e.path(), root.file("bin/" + name));
    }
    if (windows)
      for (const char* folder : {"res/layout/OrvLiveUp", "res/style"}) {
        fs::create_directories(root.file(std::string("bin/") + folder));
        fs::copy(bin + "/" + folder, root.file(std::string("bin/") + folder), fs::copy_options::recursive);
      }
    for (const char* as : {"OrvLive", "OrvEncoder"})
      fs::copy_file(Env("ORV_TEST_DIR") + "/updater_term_helper", root.file(std::string("bin/") + as));
    fs::copy_file(server.servicesIni(), root.file("bin/Services.ini"));
    for (const auto& e : fs::directory_iterator(pki.trustDir()))
      fs::copy_file(e.path(), root.file("bin/res/trust/" + e.path().filename().string()));
    root.write("bin/dolog_1.txt", "");
    root.write("bin/userinfo.ini", "[Info]\nMiv=42\nGUID=guid-1\n");
    root.write("bin/OrvLiveUp.ini", "[Update]\nStallTimeoutMs=2000\nCloseWaitMs=3000\n");
  }
  std::string Bin(const std::string& name = "") const { return root.file("bin/" + name); }
  std::string Log() const { return root.read("bin/Log/OrvLiveUp.log"); }

  // Runs OrvLiveUp without windows with args; its exit code, -1 when it had to be killed after ms.
  int Run(std::vector<std::string> args, DWORD ms = 60000) const {
    args.push_back("--headless");
    const pid_t pid = platform::StartProcess(Bin("OrvLiveUp"), args);
    return pid > 0 ? ProgramLayout::Finish(pid, ms) : -2;
  }
  testbed::TempDir root;
};

// The emulator, the test PKI and a private report spool, once per test program.
class UpdaterSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    state = new testbed::TempDir;
    setenv("XDG_STATE_HOME", state->path().c_str(), 1);
    pki = new testbed::TestPki;
    ASSERT_TRUE(pki->ok());
    server = new testbed::PlatformServer;
    ASSERT_TRUE(server->ok());
  }
  static void TearDownTestSuite() {
    delete server;
    delete pki;
    delete state;
  }
  // Offers the package as "OrvLiveSetup.run" with its signature (if any) and extra fields.
  static void Offer(int updateType, const Package& p, Json::Value extra = Json::Value(Json::objectValue)) {
    extra["update_type"] = updateType;
    extra["name"] = "OrvLiveSetup.run";
    extra["data64"] = testbed::PlatformServer::Base64(p.data);
    if (!p.sig.empty()) extra["sig64"] = testbed::PlatformServer::Base64(p.sig);
    ASSERT_TRUE(server->SetUpdate(extra));
  }
  // Requests of the package itself (not of its signature).
  static size_t PackageRequests() {
    return server->Requests("/update/OrvLiveSetup.run").size() - server->Requests("/update/OrvLiveSetup.run.sig").size();
  }

  static inline testbed::TempDir* state = nullptr;
  static inline testbed::TestPki* pki = nullptr;
  static inline testbed::PlatformServer* server = nullptr;
};

}  // namespace updater_test
