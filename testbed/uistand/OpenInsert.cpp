// The insert dialogs and the desktop region picker in the stand: the buttons `InsertText`,
// `InsertPicture`, `InsertVideo`, `InsertCamera` open their dialog above `ToolBall` (closing the
// open one), `RecordScreen` runs the picker; --camera NAME is the settings' camera.
#include "app/ui/common/JexYxSliderBar.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/insert/DeskPictureShotWnd.h"
#include "app/ui/insert/InsertCameraDlg.h"
#include "app/ui/insert/InsertFileDlgs.h"
#include "app/ui/insert/InsertTextDlg.h"
#include "platform/win/text.h"
#include "testbed/uistand/UiStand.h"

namespace {

template <class T>
int OpenInsert(uistand::Context& ctx, const std::string& name) {
  ComPtr<IYxFrame> ball;
  RECT r{};
  if (UtilYx::GetChildElement(ctx.host.MainYxWin(), u"ToolBall", &ball)) ball->GetRect(&r);
  if (T* dlg = CInsertDlgBase::Open<T>(ctx.host, r.left, r.top))
    dlg->SetOnEnded([name](int result) { uistand::Closed(name, result); });
  return uistand::kModeless;
}

int RunPicker(uistand::Context& ctx) {
  ctx.host.CloseInsertDialogs();
  CDeskPictureShotWnd picker(ctx.host);
  return picker.Create();
}

const bool registered = [] {
  // The transparency sliders are custom elements of the layouts.
  uistand::OnPhase(uistand::Phase::BeforeEngine, [](uistand::Context&) { RegisterSliderBar(); });
  uistand::OnPhase(uistand::Phase::BeforeScene, [](uistand::Context& ctx) {
    if (!ctx.Flag("camera")) return;
    CAPTUREDEVICEINFO& cam = ctx.host.Settings().Global().DeviceSetting.Camera;
    const std::u16string name = platform::Utf8ToUtf16(ctx.Option("camera"));
    cam.bValid = CAPTURE_DEVICE_VIDEO;
    platform::WStrCopy(cam.szFriendlyName, std::size(cam.szFriendlyName), name);
    platform::WStrCopy(cam.szDisplayName, std::size(cam.szDisplayName), name);
  });
  struct Entry {
    const char* window;
    const char16_t* button;
    int (*open)(uistand::Context&, const std::string&);
  };
  static const Entry entries[] = {
      {"inserttext", u"InsertText", OpenInsert<CInsertTextDlg>},
      {"insertpicture", u"InsertPicture", OpenInsert<CInsertPictureDlg>},
      {"insertvideo", u"InsertVideo", OpenInsert<CInsertVideoDlg>},
      {"insertcamera", u"InsertCamera", OpenInsert<CInsertCameraDlg>},
  };
  for (const Entry& e : entries) {
    const std::string name = e.window;
    auto open = e.open;
    uistand::RegisterWindow(name, [name, open](uistand::Context& ctx) { return open(ctx, name); });
    uistand::BindButton(e.button, [name, open](uistand::Context& ctx) { open(ctx, name); });
  }
  uistand::RegisterWindow("picker", RunPicker);
  uistand::BindButton(u"RecordScreen", [](uistand::Context& ctx) { uistand::Closed("picker", RunPicker(ctx)); });
  return true;
}();

}  // namespace
