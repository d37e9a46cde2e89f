// The first-run guide (`guide`), the guide tips (`guidetip wnd|record|live`) and the network tip
// (`nettip`) of the stand. The network tip is asked to show every second while its slot holds
// it, as a poor upload would; "nettip shown 0|1" is printed when its state changes, "nettip slot 0"
// once it is forgotten. Minimising the stand hides it, as the main window does.
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/ui/guide/ChildTipWnd.h"
#include "app/ui/guide/GuideWnd.h"
#include "app/ui/scene/DisplayWnd.h"
#include "outside/yx/geometry.h"
#include "testbed/uistand/UiStand.h"

namespace {

CChildTipWnd* g_tip = nullptr;     // the owner's slot of the open guide tip
CChildTipWnd* g_netTip = nullptr;  // the owner's slot of the network tip

ComPtr<IYxElement> Anchor(IYxWin* win, const char16_t* name, const QString& text, int x) {
  ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(win ? win->FindChild(name) : nullptr);
  if (e) return e;
  QWidget* parent = win ? win->Widget() : nullptr;
  if (!parent) return nullptr;
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromStdU16String(name));
  b->setGeometry(x, parent->height() - 40, 44, 32);
  b->show();
  return ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(b));
}

const bool registered = [] {
  uistand::RegisterWindow("guide", [](uistand::Context&) {
    CTabGuideWnd first;
    first.Create();
    return 0;
  });
  uistand::RegisterWindow("guidetip", [](uistand::Context& ctx) {
    const std::string kind = ctx.args.size() > 1 ? ctx.args[1] : "wnd";
    IYxWin* win = ctx.host.MainYxWin();
    ComPtr<IYxElement> anchor;
    if (kind == "wnd") {
      IDisplayWnd* display = ctx.host.DisplayWnd();
      anchor = display ? display->GetPreviewElement() : nullptr;
      if (!anchor) anchor = ComPtr<IYxElement>::Attach(win->FindChild(u"video"));
      g_tip = new CWndTipsGuideWnd(&ctx.host);
    } else {
      anchor = Anchor(win, u"RecordScreen", QStringLiteral("录制"), 400);
      g_tip = kind == "live" ? static_cast<CChildTipWnd*>(new CLiveTipsGuideWnd(&ctx.host))
                             : static_cast<CChildTipWnd*>(new CRecordTipsGuideWnd(&ctx.host));
    }
    g_tip->SetOwnerSlot(&g_tip);
    g_tip->SetAnchor(anchor.Get());
    if (!g_tip->Create()) return -1;
    g_tip->Reposition();
    g_tip->Show(TRUE);
    return uistand::kModeless;
  });
  uistand::RegisterWindow("nettip", [](uistand::Context& ctx) {
    ComPtr<IYxElement> anchor = Anchor(ctx.host.MainYxWin(), u"network", QStringLiteral("网络"), 720);
    g_netTip = new CNetworkTipsWnd(&ctx.host);
    g_netTip->SetOwnerSlot(&g_netTip);
    g_netTip->SetAnchor(anchor.Get());
    if (!g_netTip->Create()) return -1;
    g_netTip->Reposition();
    ctx.host.MainYxWin()->Subscribe(YxEvent::SysCommand, [](IYxElement*, YxEventArgs& a) {
      if (a.wParam == SC_MINIMIZE && g_netTip) g_netTip->Show(FALSE);
    });
    auto* poll = new QTimer(ctx.host.MainYxWin()->Widget());
    auto shown = std::make_shared<int>(-1);
    auto ask = [poll, shown] {
      if (!g_netTip) {
        yx::PrintUiLine("nettip slot 0");
        poll->stop();
        return;
      }
      g_netTip->Show(TRUE);
      QWidget* w = g_netTip->GetWnd() ? g_netTip->GetWnd()->Widget() : nullptr;
      const int now = w && !w->isHidden() ? 1 : 0;
      if (now != *shown) yx::PrintUiLine("nettip shown " + std::to_string(now));
      *shown = now;
    };
    QObject::connect(poll, &QTimer::timeout, ask);
    poll->start(1000);
    ask();
    return uistand::kModeless;
  });
  uistand::OnPhase(uistand::Phase::Closing, [](uistand::Context&) {
    delete g_tip;
    delete g_netTip;
  });
  return true;
}();

}  // namespace
