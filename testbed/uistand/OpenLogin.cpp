// The login dialogs (`login [--services FILE]`): the real login controller and libPassgate.so;
// prints "login <nick> <uid>" and "logout" as the main window would hear them (3024, 3025).
#include <cstdio>
#include <memory>

#include "app/core/LoginApp.h"
#include "app/core/ServicesSettings.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/login/LoginDlg.h"
#include "platform/win/text.h"
#include "testbed/uistand/UiStand.h"

namespace {

struct PrintingListener : ILoginListener {
  void OnLoginSuccess(const WCHAR* nick, DWORD account) override {
    std::printf("login %s %u\n", platform::Utf16ToUtf8(nick ? nick : u"").c_str(), static_cast<unsigned>(account));
    std::fflush(stdout);
  }
  void OnLogoutSuccess() override {
    std::printf("logout\n");
    std::fflush(stdout);
  }
};

struct LoginParts {
  PrintingListener listener;
  CLoginView view;
  std::unique_ptr<CLoginApp> app;
};
LoginParts& Parts() {
  static LoginParts* p = new LoginParts;
  return *p;
}

const bool registered = [] {
  uistand::OnPhase(uistand::Phase::BeforeEngine, [](uistand::Context& ctx) {
    const std::string services = ctx.Option("services");
    if (!services.empty()) CServicesSettings::Instance().Load(services);
    CServicesSettings& s = CServicesSettings::Instance();
    UiShared::Urls().accountSignUpPage = platform::Utf8ToUtf16(s.Url("Web", "AccountSignUpUrl"));
    UiShared::Urls().accountHost = platform::Utf8ToUtf16(s.Url("Web", "AccountHost"));
  });
  uistand::RegisterWindow("login", [](uistand::Context& ctx) {
    LoginParts& p = Parts();
    p.app = std::make_unique<CLoginApp>();
    p.app->SetMainWnd(ctx.host.MsgWnd());
    p.app->SetListener(&p.listener);
    p.app->SetView(&p.view);
    p.app->SetLiveRecordSetting(&ctx.host.Settings().m_LiveRecordSetting);
    p.app->Init();
    p.app->StartLogin();
    std::printf("permission %d unreachable %d autologin %d\n", p.app->GetLivePermission(), p.app->GetAuthUnreachable(),
                p.app->GetAutoLoginFlag());
    std::fflush(stdout);
    return p.app->GetAccountText().Length() ? 1 : 0;
  });
  uistand::OnPhase(uistand::Phase::Closing, [](uistand::Context&) { Parts().app.reset(); });
  return true;
}();

}  // namespace
