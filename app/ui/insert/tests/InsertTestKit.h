// The insert dialogs offscreen: the scene tests' main window and recording engine, with the
// open insert dialog recorded as the main window does.
#pragma once
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/ui/common/testkit/UiTestKit.h"
#include "app/ui/insert/InsertDlgBase.h"
#include "app/ui/scene/SceneWnd.h"
#include "app/ui/scene/tests/SceneTestHost.h"
#include "testbed/common/TempDir.h"

class CInsertTestHost : public CSceneTestHost {
 public:
  void SetOpenInsertDlg(IHostedDlg* p) override { open = p; }
  IHostedDlg* GetOpenInsertDlg() override { return open; }
  void CloseInsertDialogs() override {
    if (IHostedDlg* d = open) {
      open = nullptr;
      d->CloseDlg();
    }
  }
  IHostedDlg* open = nullptr;
};

class InsertTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramResources();
    RegisterSliderBar();
    SetAppSettingsDir(dir.path());
    host = std::make_unique<CInsertTestHost>();
    host->MakeScene();
    host->admin.Clear();
  }
  void TearDown() override {
    host->CloseInsertDialogs();
    Settle();
    host.reset();
    SetAppSettingsDir("");
  }
  // Lets queued deletions and repaints run.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  CDisplayWnd* Scene() { return static_cast<CDisplayWnd*>(host->DisplayWnd()); }

  // Opens a dialog of type T; its window, and where its end is recorded.
  template <class T>
  QWidget* Open(int* result = nullptr, int x = 100, int y = 700) {
    T* dlg = CInsertDlgBase::Open<T>(*host, x, y);
    if (!dlg) return nullptr;
    ended = -1;
    dlg->SetOnEnded([this, result](int r) {
      ended = r;
      if (result) *result = r;
    });
    Settle();
    return dlg->GetWin()->Widget();
  }
  template <class W>
  static W* Get(QWidget* w, const char* name) {
    return qobject_cast<W*>(uitest::FindElement(w, name));
  }
  static std::string FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return f ? s.str() : std::string("<missing>");
  }
  std::string UserInfo() { return FileBytes(dir.path() + "/userinfo.ini"); }
  std::string WndCfg() { return FileBytes(dir.path() + "/Wnd.cfg"); }
  // The layer of the engine's last call.
  CDisplayChildWnd* Added() {
    const auto calls = host->admin.SceneCalls();
    if (calls.empty()) return nullptr;
    for (CDisplayChildWnd* c : Scene()->Children())
      if (c->GetHWND() == calls.back().layer) return c;
    return nullptr;
  }
  // The engine's add calls so far.
  size_t Adds() {
    size_t n = 0;
    for (const auto& op : host->admin.Ops()) n += op.rfind("Add", 0) == 0;
    return n;
  }

  testbed::TempDir dir;
  std::unique_ptr<CInsertTestHost> host;
  int ended = -1;
};
