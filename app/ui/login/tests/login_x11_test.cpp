// `OrvUiStand login` on the X server against the emulator, typed and clicked with xdotool: the
// account and password reach the sign-on service through libPassgate.so, the stand hears the
// login (3024) and the dialog goes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testbed/common/RunTool.h"
#include "testbed/common/UiDriver.h"
#include "testbed/platformserver/PlatformServer.h"

namespace {

using testbed::PlatformServer;
using testbed::UiProgram;
using testbed::UiRect;

bool Type(const std::string& text) { return testbed::RunTool({"xdotool", "type", "--delay", "30", text}) == 0; }

TEST(LoginStand, TypedAccountAndPasswordLogInAndTheDialogGoes) {
  testbed::WindowManager wm;
  ASSERT_TRUE(wm.Up()) << "openbox did not come up";
  PlatformServer server;
  ASSERT_TRUE(server.ok());
  testbed::TempDir home;
  UiProgram stand(std::string(std::getenv("ORV_BIN_DIR")) + "/OrvUiStand",
                  {"login", "--services", server.servicesIni()},
                  {"XDG_CONFIG_HOME=" + home.file("config"), "XDG_STATE_HOME=" + home.file("state")});
  UiRect account, password, button;
  ASSERT_TRUE(stand.Find("LoginDlg", "cmbaccount", &account, 60000)) << stand.Output();
  ASSERT_TRUE(stand.Find("LoginDlg", "editpwd", &password, 10000));
  ASSERT_TRUE(stand.Find("LoginDlg", "loginbtn", &button, 10000));
  testbed::UiShot("login_stand");

  // The account's text part (the arrow is at the right end).
  ASSERT_TRUE(testbed::XdoClick(account.x + account.w / 3, account.cy()));
  ASSERT_TRUE(Type(PlatformServer::kAccount));
  ASSERT_TRUE(testbed::XdoClick(password.cx(), password.cy()));
  ASSERT_TRUE(Type(PlatformServer::kPassword));
  const size_t from = stand.LineCount();
  ASSERT_TRUE(testbed::XdoClick(button.cx(), button.cy()));

  const std::string login = stand.WaitLine([](const std::string& l) { return l.rfind("login ", 0) == 0; }, 30000, from);
  EXPECT_EQ(login, "login Quilsta测试 " + std::to_string(PlatformServer::kUid)) << stand.Output();
  EXPECT_FALSE(stand.WaitLine([](const std::string& l) { return l == "closed login 1"; }, 30000, from).empty())
      << stand.Output();
  // The account the emulator was asked about is the typed one; the password never travels in the clear.
  bool asked = false;
  for (const Json::Value& r : server.Requests("/sso/login")) {
    const std::string body = PlatformServer::Body(r);
    asked = asked || body.find(PlatformServer::kAccount) != std::string::npos;
    EXPECT_EQ(body.find(PlatformServer::kPassword), std::string::npos) << body;
    EXPECT_EQ(r["query"].asString().find(PlatformServer::kPassword), std::string::npos);
  }
  EXPECT_TRUE(asked);
  EXPECT_EQ(stand.Stop(30000), 0);
}

}  // namespace
