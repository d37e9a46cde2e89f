#include "app/ui/common/UiShared.h"

namespace UiShared {

namespace {
ComPtr<IYxWin> g_mainWin;
HWND g_openDlg = 0;
WebOpener g_opener;
}  // namespace

void LoadLook() {
  Util::Yx::LoadSkin(u"default");
  Util::Yx::LoadQtTranslations(u"zh_CN");
}

void SetMainYxWin(IYxWin* pWin) { g_mainWin = pWin; }
IYxWin* GetMainYxWin() { return g_mainWin.Get(); }
bool IsMainYxWin(IYxWin* pWin) {
  return pWin && g_mainWin && pWin->Widget() && pWin->Widget() == g_mainWin->Widget();
}

void SetOpenDlg(HWND hwnd) { g_openDlg = hwnd; }
HWND GetOpenDlg() { return g_openDlg; }

void RunAsOpenDlg(IYxWin* pWnd, HWND hwnd) {
  if (!pWnd) return;
  SetOpenDlg(hwnd);
  pWnd->Run(1);
  if (GetOpenDlg() == hwnd) SetOpenDlg(0);
}

void SetWebOpener(WebOpener opener) { g_opener = std::move(opener); }
BOOL OpenWebPage(const std::u16string& url) { return g_opener && !url.empty() ? g_opener(url) : FALSE; }

PromptUrls& Urls() {
  static PromptUrls urls;
  return urls;
}

}  // namespace UiShared
