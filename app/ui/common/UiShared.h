// What the windows of the main program share: the main window's framework window, the record of
// the dialog currently open over it, and the opener of web pages. UI thread only.
#pragma once
#include <functional>
#include <string>

#include "outside/yx/yx.h"

namespace UiShared {

// Once the QApplication exists: the skin's style sheet (the windows' colours) and Qt's own texts
// (standard dialogs and buttons) in Chinese.
void LoadLook();

// Set by the main window while it exists (null otherwise).
void SetMainYxWin(IYxWin* pWin);
IYxWin* GetMainYxWin();
bool IsMainYxWin(IYxWin* pWin);

// Handle of the dialog currently open over the main window (0 when none).
void SetOpenDlg(HWND hwnd);
HWND GetOpenDlg();

// Runs a dialog modally as the one open over the main window; clears the record after it
// unless another dialog has taken it meanwhile.
void RunAsOpenDlg(IYxWin* pWnd, HWND hwnd);

// Opens a web page for the user; FALSE when refused or when no opener is set.
using WebOpener = std::function<BOOL(const std::u16string& url)>;
void SetWebOpener(WebOpener opener);
BOOL OpenWebPage(const std::u16string& url);

// Addresses on the platform's site that prompts open (settings of the deployment).
struct PromptUrls {
  std::u16string signUpPage;     // the streamer sign-up page
  std::u16string levelHelpPage;  // the help page on account levels
  std::u16string accountSignUpPage;  // the account sign-up page of the login dialog
  std::u16string accountHost;        // the account site; password recovery under "/account/recover"
};
PromptUrls& Urls();

}  // namespace UiShared
