#include "testbed/uistand/UiStand.h"

#include <cstring>
#include <map>

#include "app/ui/scene/DisplayWnd.h"
#include "outside/yx/geometry.h"

namespace uistand {

std::string Context::Option(const std::string& name) const {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--" + name) return args[i + 1];
  return {};
}

bool Context::Flag(const std::string& name) const {
  for (const auto& a : args)
    if (a == "--" + name) return true;
  return false;
}

Registry& Reg() {
  static Registry* r = new Registry;  // filled by static initialisers of the opener files
  return *r;
}

void OnPhase(Phase phase, std::function<void(Context&)> hook) { Reg().phases.emplace_back(phase, std::move(hook)); }
void RegisterWindow(const std::string& name, std::function<int(Context&)> open) { Reg().windows[name] = std::move(open); }
void BindButton(const std::u16string& element, std::function<void(Context&)> onClick) {
  Reg().buttons.emplace_back(element, std::move(onClick));
}
void Closed(const std::string& name, int result) { yx::PrintUiLine("closed " + name + " " + std::to_string(result)); }

CStandHost::CStandHost() : m_games(std::make_unique<GAMELIST>()) { std::memset(m_games.get(), 0, sizeof(GAMELIST)); }

CStandHost::~CStandHost() { DropDisplayWnd(); }

void CStandHost::CreateMsgWindow() {
  m_msg = std::make_unique<yx::HostWindow>("OrvUiStandMsg");
  m_msg->SetHandler([](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
    if (msg == WM_MAINWND_HOTKEY) yx::PrintUiLine("hotkey " + std::to_string(wParam));
    return 0;
  });
}

CDisplayChildWnd* CStandHost::CreateChildWnd(int nWidth, int nHeight) {
  return m_scene ? m_scene->CreateChildWnd(nWidth, nHeight) : nullptr;
}

void CStandHost::AddChildWnd(CDisplayChildWnd* pChild) {
  if (m_scene && pChild) m_scene->AddChild(pChild, TRUE);
}

BOOL CStandHost::HasGameLayer() { return m_scene ? m_scene->HasGameLayer() : FALSE; }

void CStandHost::UpdateGameSourceInfo() {
  if (m_scene) m_scene->UpdateGameSourceInfo();
}

void CStandHost::CloseInsertDialogs() {
  if (IHostedDlg* dlg = m_insertDlg) {
    m_insertDlg = nullptr;
    dlg->CloseDlg();
  }
}

void CStandHost::SetDisplayWnd(std::unique_ptr<IDisplayWnd> scene) {
  DropDisplayWnd();
  m_scene = std::move(scene);
}

void CStandHost::DropDisplayWnd() {
  if (m_scene) m_scene->Release();
  m_scene.reset();
}

}  // namespace uistand
