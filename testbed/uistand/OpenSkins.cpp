// `OrvUiStand skins`: the game-skin picker over the stand's engine; the scene's skin button
// opens it too.
#include "app/core/ServicesSettings.h"
#include "app/ui/scene/DisplayWnd.h"
#include "app/ui/scene/SkinSelectDlg.h"
#include "testbed/uistand/UiStand.h"

namespace {

SkinSettings StandSkinSettings() { return SkinSettings::Load(CServicesSettings::Instance().Path()); }

const bool registered = [] {
  uistand::RegisterWindow("skins", [](uistand::Context& c) {
    CSkinSelectDlg dlg(c.host, StandSkinSettings());
    return dlg.DoModal();
  });
  uistand::OnPhase(uistand::Phase::Ready, [](uistand::Context& c) {
    if (IDisplayWnd* display = c.host.DisplayWnd()) {
      uistand::CStandHost* host = &c.host;
      display->SetSkinButtonHandler([host] { OnSkinButtonClick(*host, StandSkinSettings()); });
    }
  });
  return true;
}();

}  // namespace
