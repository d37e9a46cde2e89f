// The live settings dialog (`live <mode>`) and the volume popups (`volume`) of the stand.
#include <QPushButton>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "app/core/ServiceQuery.h"
#include "app/core/TebWebApi.h"
#include "app/core/UsageReport.h"
#include "app/ui/config/LiveConfigWnd.h"
#include "app/ui/config/VolumeSetDlg.h"
#include "app/ui/common/UtilYx.h"
#include "app/core/AppSettings.h"
#include "platform/win/text.h"
#include "testbed/uistand/UiStand.h"

namespace {

// Reports go to the report library, as the main window sends them.
struct ReportSender : IUsageReport {
  void Send(int code, const std::string& text) override { SendReport(code, text); }
};

struct VolumeWindows {
  std::unique_ptr<CMicrophoneSetDlg> mic;
  std::unique_ptr<CVolumeSetDlg> bg;
  std::unique_ptr<CVolumePopupDriver> micDriver, bgDriver;
};
VolumeWindows& Volumes() {
  static VolumeWindows* v = new VolumeWindows;
  return *v;
}

// A button of the main window's bottom bar, made on the stand window when its layout has none.
ComPtr<IYxButton> StandButton(IYxWin* win, const char16_t* name, const QString& text, int x) {
  ComPtr<IYxButton> button;
  if (UtilYx::GetChildElement(win, name, &button)) return button;
  QWidget* parent = win ? win->Widget() : nullptr;
  if (!parent) return nullptr;
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromStdU16String(name));
  b->setGeometry(x, parent->height() - 40, 44, 32);
  b->show();
  ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(b));
  e.As(IID_IYxButton, &button);
  return button;
}

const bool registered = [] {
  static ReportSender sender;
  uistand::OnPhase(uistand::Phase::BeforeEngine, [](uistand::Context& ctx) {
    SetUsageReport(&sender);
    // The settings files of a test's own folder.
    const std::string dir = ctx.Option("settings-dir");
    if (!dir.empty()) SetAppSettingsDir(dir);
  });
  // The platform's games as the last start cached them (TebGameInfo.txt in the program folder).
  uistand::OnPhase(uistand::Phase::BeforeScene, [](uistand::Context& ctx) {
    CTebWebApi api;
    api.ReadTebGameList();
    ctx.host.SetTebGameList(api.GetGameList());
  });

  uistand::RegisterWindow("live", [](uistand::Context& ctx) {
    const int mode = ctx.args.size() > 1 && ctx.args[1] == "1" ? 1 : 0;
    CLiveConfigWnd wnd(&ctx.host);
    wnd.Create(mode);
    std::printf("live result %d type %d game %d title %s\n", wnd.GetResult(), wnd.GetLiveType(),
                wnd.GetSelectGameId(), wnd.GetLiveTitle().ToUtf8().c_str());
    std::fflush(stdout);
    return wnd.GetResult();
  });

  uistand::RegisterWindow("volume", [](uistand::Context& ctx) {
    VolumeWindows& v = Volumes();
    IYxWin* win = ctx.host.MainYxWin();
    ComPtr<IYxButton> micButton = StandButton(win, u"microphone", QStringLiteral("麦克风"), 600);
    ComPtr<IYxButton> bgButton = StandButton(win, u"volume", QStringLiteral("音量"), 660);
    v.mic = std::make_unique<CMicrophoneSetDlg>(&ctx.host);
    v.bg = std::make_unique<CVolumeSetDlg>(&ctx.host);
    v.mic->Create();
    v.bg->Create();
    v.micDriver = std::make_unique<CVolumePopupDriver>(&ctx.host, v.mic.get(), 101, 407);
    v.bgDriver = std::make_unique<CVolumePopupDriver>(&ctx.host, v.bg.get(), 102, 406);
    v.micDriver->Bind(micButton.Get());
    v.bgDriver->Bind(bgButton.Get());
    return uistand::kModeless;
  });
  uistand::OnPhase(uistand::Phase::Closing, [](uistand::Context&) {
    VolumeWindows& v = Volumes();
    v.micDriver.reset();
    v.bgDriver.reset();
    v.mic.reset();
    v.bg.reset();
  });
  return true;
}();

}  // namespace
