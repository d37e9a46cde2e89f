// The scene editor in the stand: CDisplayWnd over `video`, `AddGame` and the "addgame" window,
// and --record S --out DIR (records S seconds to an MP4 in DIR, then ends as on SIGTERM; with
// --record-on-click from a click on the stand's `record` button).
// --commands reads lines on stdin, each answered by "done <line>":
//   "move K"      MoveChildAtPoint at the cursor with key K (5 up, 6 down, 7 left, 8 right);
//   "update-game" UpdateGameSourceInfo.
#include <QApplication>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/ui/common/UtilYx.h"
#include "app/ui/scene/AddGameDlg.h"
#include "app/ui/scene/DisplayWnd.h"
#include "outside/yx/geometry.h"
#include "outside/yx/surface.h"
#include "platform/win/text.h"
#include "platform/window/window.h"
#include "testbed/uistand/UiStand.h"

namespace {

int RunAddGame(uistand::Context& ctx) {
  CAddGameDlg dlg(ctx.host);
  return dlg.Create();
}

void StartRecording(uistand::Context& ctx) {
  const std::string secs = ctx.Option("record");
  if (secs.empty()) return;
  std::string dir = ctx.Option("out");
  if (dir.empty()) dir = ".";
  if (dir.back() != '/') dir += '/';
  LIVERECORDSETTING s = ctx.host.Settings().m_LiveRecordSetting;
  s.LiveRecordInfo.LiveRecordType = 1;
  s.GlobalSetting.SaveSetting.VideoSaveFormat = 1;
  std::u16string d = platform::Utf8ToUtf16(dir);
  std::memset(s.GlobalSetting.SaveSetting.VideoSavePath, 0, sizeof s.GlobalSetting.SaveSetting.VideoSavePath);
  std::memcpy(s.GlobalSetting.SaveSetting.VideoSavePath, d.data(),
              std::min(d.size(), std::size(s.GlobalSetting.SaveSetting.VideoSavePath) - 1) * sizeof(WCHAR));
  IOrvLiveAdmin* admin = ctx.host.Admin();
  int ret = admin->InitLiveRecord(&s);
  if (ret == 0) ret = admin->Start();
  yx::PrintUiLine("record start " + std::to_string(ret));
  if (ret != 0) {
    QApplication::exit(1);
    return;
  }
  QTimer::singleShot(std::max(1, std::atoi(secs.c_str())) * 1000, qApp, [admin] {
    const int stopped = admin->Stop();
    yx::PrintUiLine("record stop " + std::to_string(stopped));
    QApplication::exit(0);
  });
}

void RunCommand(uistand::Context& ctx, const std::string& line) {
  IDisplayWnd* scene = ctx.host.DisplayWnd();
  if (!scene) return;
  if (line.rfind("move ", 0) == 0) {
    POINT cur{0, 0};
    platform::GetCursorPos(&cur);
    scene->MoveChildAtPoint(cur, std::atoi(line.c_str() + 5));
  } else if (line == "update-game") {
    scene->UpdateGameSourceInfo();
  }
  yx::PrintUiLine("done " + line);
}

void ReadCommands(uistand::Context& ctx) {
  if (!ctx.Flag("commands")) return;
  auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
  auto buf = std::make_shared<std::string>();
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [&ctx, notifier, buf] {
    char chunk[256];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      notifier->setEnabled(false);
      return;
    }
    buf->append(chunk, static_cast<size_t>(n));
    for (size_t eol; (eol = buf->find('\n')) != std::string::npos;) {
      const std::string line = buf->substr(0, eol);
      buf->erase(0, eol + 1);
      RunCommand(ctx, line);
    }
  });
}

const bool registered = [] {
  uistand::OnPhase(uistand::Phase::Scene, [](uistand::Context& ctx) {
    ComPtr<IYxFrame> video;
    UtilYx::GetChildElement(ctx.host.MainYxWin(), u"video", &video);
    ctx.host.SetDisplayWnd(CreateDisplayWnd(ctx.host));
    ctx.host.DisplayWnd()->Create(video.Get());
    yx::PrintUiLine("scene loaded " + std::to_string(ctx.host.DisplayWnd()->GetChildCount()));
    // Minimised and restored as the main window does: the scene knows, its sources pause.
    ctx.host.MainYxWin()->Subscribe(YxEvent::SysCommand, [&ctx](IYxElement*, YxEventArgs& a) {
      IDisplayWnd* scene = ctx.host.DisplayWnd();
      if (!scene) return;
      if (a.wParam == SC_MINIMIZE) {
        scene->SaveChildPositions();
        ctx.host.Admin()->PauseAllSource();
        scene->ShowAllChildren(FALSE);
      } else if (a.wParam == SC_RESTORE) {
        scene->ShowAllChildren(TRUE);
        scene->MoveChildWindow();
      }
      yx::PrintUiLine(std::string("minimised ") + (scene->IsMinimised() ? "1" : "0"));
    });
  });
  // --record-on-click: the recording starts when the stand's `record` button is clicked instead.
  uistand::OnPhase(uistand::Phase::Ready, [](uistand::Context& ctx) {
    if (!ctx.Flag("record-on-click")) return StartRecording(ctx);
    QWidget* stand = ctx.host.MainYxWin()->Widget();
    auto* button = new QPushButton(QStringLiteral("录制"), stand);
    button->setObjectName(QStringLiteral("record"));
    button->setGeometry(540, stand->height() - 40, 44, 32);
    button->show();
    QObject::connect(button, &QPushButton::clicked, [&ctx, button] {
      button->setEnabled(false);
      StartRecording(ctx);
    });
  });
  uistand::OnPhase(uistand::Phase::Ready, ReadCommands);
  // How many preview frames the engine handed to the window (benchmarks divide by it).
  uistand::OnPhase(uistand::Phase::Closing, [](uistand::Context& ctx) {
    IDisplayWnd* scene = ctx.host.DisplayWnd();
    IYxElement* preview = scene ? scene->GetPreviewElement() : nullptr;
    if (yx::SurfaceBinding* b = preview && preview->Widget() ? yx::SurfaceBinding::Of(preview->Widget()) : nullptr)
      yx::PrintUiLine("preview frames " + std::to_string(b->FramesTaken()) + " dropped " +
                      std::to_string(b->FramesDropped()));
  });
  uistand::RegisterWindow("addgame", RunAddGame);
  uistand::BindButton(u"AddGame", [](uistand::Context& ctx) { uistand::Closed("addgame", RunAddGame(ctx)); });
  return true;
}();

}  // namespace
