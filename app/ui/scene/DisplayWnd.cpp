#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cstring>

#include "app/core/AppSettings.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/scene/FloatWnds.h"
#include "app/ui/scene/SceneGeometry.h"
#include "app/ui/scene/SceneWnd.h"
#include "base/log/AppLog.h"
#include "platform/win/process.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"
#include "platform/window/window.h"

namespace {

CDisplayWnd* g_current = nullptr;

std::string Num(long long v) { return std::to_string(v); }

// "%f" in the C locale.
std::string Fixed6(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0.000000");
}

double ParseDouble(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return 0.0;
  double v = 0.0;
  const char* first = s.data() + b;
  if (*first == '+') ++first;
  std::from_chars(first, s.data() + s.size(), v);
  return v;
}

// The reader trims blanks and takes off one pair of quotes: such texts get one pair more.
std::string QuoteIfNeeded(const std::string& v) {
  if (v.empty()) return v;
  auto special = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
  return special(v.front()) || special(v.back()) ? "\"" + v + "\"" : v;
}

// One line only: a line break would end the value.
std::string OneLine(std::string v) {
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  return v;
}

template <size_t N>
std::string Field(const WCHAR (&f)[N]) {
  return OneLine(platform::FixedWStr(f));
}

// A profile text cut to maxUnits UTF-16 units, into a fixed field.
template <size_t N>
void ReadField(WCHAR (&out)[N], const std::string& utf8, size_t maxUnits) {
  std::u16string w = platform::Utf8ToUtf16(utf8);
  size_t n = platform::Utf16CutLength(w, std::min(maxUnits, N - 1));
  std::memset(out, 0, sizeof out);
  std::memcpy(out, w.data(), n * sizeof(WCHAR));
}

bool ParsePair(const std::string& s, int* a, int* b) { return std::sscanf(s.c_str(), "(%d, %d)", a, b) == 2; }

std::string ProgramOf(HWND hwnd) {
  DWORD pid = 0;
  platform::GetWindowThreadProcessId(hwnd, &pid);
  if (!pid) return {};
  std::string path = platform::ProcessExecutablePath(static_cast<pid_t>(pid));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameGameName(const WCHAR* a, const WCHAR* b) {
  return QString::fromUtf16(a).compare(QString::fromUtf16(b), Qt::CaseInsensitive) == 0;
}

}  // namespace


std::unique_ptr<IDisplayWnd> CreateDisplayWnd(IMainWndHost& host) { return std::make_unique<CDisplayWnd>(host); }

std::atomic<int>& CDisplayWnd::GameStatus() {
  static std::atomic<int> status{1};
  return status;
}

CDisplayWnd* CDisplayWnd::Current() { return g_current; }

std::string CDisplayWnd::CfgPath() { return GetAppSettingsDir() + "Wnd.cfg"; }

CDisplayWnd::CDisplayWnd(IMainWndHost& host)
    : m_host(host), m_timer(std::make_unique<COwnedTimerSink>([this](UINT id) { OnTimer(id); })), m_alive(std::make_shared<int>(0)) {}

CDisplayWnd::~CDisplayWnd() {
  if (g_current == this) g_current = nullptr;
  for (UINT id : {kTimerHover, kTimerSave, kTimerRestore, kTimerRestack, kTimerClamp})
    KrTimer::EraseTimerCallback(m_timer.get(), id);
  for (CDisplayChildWnd* c : m_children) delete c;
  m_children.clear();
  m_pSkinFloat.reset();
  m_pSkinTip.reset();
  m_pNoGame.reset();
  for (IYxElement* e : std::initializer_list<IYxElement*>{m_pGameName, m_pModifyGame, m_pExitGame, m_pFrameGameInfo,
                                                          m_pStaticErrorInfo, m_pArea})
    if (e) e->Release();
  if (m_pWnd) {
    m_pWnd->Close(0);
    m_pWnd->Release();
  }
}

void CDisplayWnd::Create(IYxElement* pArea) {
  if (m_pWnd) return;
  if (pArea) pArea->AddRef();
  m_pArea = pArea;
  UtilYx::CreateWinFromXtml(u"platformxtml:OrvLiveApp.xml|DisplayWnd", &m_pWnd, m_host.MainYxWin());
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"DisplayWnd", 54);
    return;
  }
  m_hWnd = m_pWnd->GetHWND();
  m_pWnd->SetStyle(WS_CHILD | WS_VISIBLE);
  QWidget* w = m_pWnd->Widget();
  if (QWidget* area = pArea ? pArea->Widget() : nullptr) {
    // Over the area, the same size, following it.
    w->setParent(area, Qt::Widget);
    w->setGeometry(area->rect());
    w->lower();
  }
  w->show();
  g_current = this;

  UtilYx::GetChildElement(m_pWnd, u"GameName", &m_pGameName);
  UtilYx::GetChildElement(m_pWnd, u"ModifyGame", &m_pModifyGame);
  UtilYx::GetChildElement(m_pWnd, u"ExitGame", &m_pExitGame);
  UtilYx::GetChildElement(m_pWnd, u"FrameGameInfo", &m_pFrameGameInfo);
  UtilYx::GetChildElement(m_pWnd, u"StaticErrorInfo", &m_pStaticErrorInfo);
  if (m_pExitGame)
    m_pExitGame->Subscribe(YxEvent::Click, [this](IYxElement*, YxEventArgs&) { m_host.SetGameIndex(-1); });
  if (m_pModifyGame) m_pModifyGame->Subscribe(YxEvent::Click, [](IYxElement*, YxEventArgs&) {});

  SOURCEMANAGERPARAM param{m_hWnd, m_host.MsgWnd()};
  m_host.Admin()->InitSourceManager(&param);

  m_pNoGame = std::make_unique<CNoGameWnd>();
  m_pNoGame->Create(m_pWnd);
  m_pSkinTip = std::make_unique<CSkinTipFloatWnd>();
  m_pSkinTip->Create(m_pWnd);
  m_pSkinFloat = std::make_unique<CSkinFloatWnd>();
  m_pSkinFloat->Create(m_host.MainYxWin(), this);

  m_bSkinTip = GetSkinTipNeedShowFromFile();
  QApplication::processEvents();  // the preview has its final rectangle before layers are placed on it
  ReadWndfromCfg();
  UpdateFloatWnds(HasGameLayer());

  KrTimer::SetInterval(200, m_timer.get(), kTimerHover);
  KrTimer::SetInterval(10000, m_timer.get(), kTimerSave);
  KrTimer::SetInterval(200, m_timer.get(), kTimerRestack);
  KrTimer::SetInterval(2000, m_timer.get(), kTimerClamp);
}

void CDisplayWnd::Release() {
  if (m_released) return;
  m_released = true;
  if (m_pWnd) SaveWndToCfg();
  for (UINT id : {kTimerHover, kTimerSave, kTimerRestore, kTimerRestack, kTimerClamp})
    KrTimer::EraseTimerCallback(m_timer.get(), id);
  if (m_pNoGame) {
    g_AppLog.Write(LOG_TRACE, "%s, ~CDisplayWnd", "CDisplayWnd::Release");
    m_pNoGame->Show(FALSE);
    m_pNoGame->Close();
    m_pNoGame.reset();
  }
}

double CDisplayWnd::Scale() { return m_pWnd && m_pWnd->Widget() ? scene::Ratio(m_pWnd->Widget()) : 1.0; }

BOOL CDisplayWnd::GetPreviewRect(RECT* pOut) {
  if (!pOut || !m_pWnd || !m_pWnd->Widget()) return FALSE;
  *pOut = scene::ScreenRect(m_pWnd->Widget());
  return TRUE;
}

CDisplayChildWnd* CDisplayWnd::CreateChildWnd(int nWidth, int nHeight) {
  auto* child = new CDisplayChildWnd();
  child->SetParentArea(m_pWnd);
  child->SetOwner(this);
  child->SetWidth(nWidth);
  child->SetHeight(nHeight);
  child->Create();
  return child;
}

// The engine stacks in list order: the game goes to the engine's bottom, under every other layer.
void CDisplayWnd::MoveGameToEngineBottom() {
  if (!HasGameLayer()) return;
  const HWND h = m_children.back()->GetHWND();
  for (size_t i = 0; i + 1 < m_children.size(); ++i) m_host.Admin()->ChangeSourceOrder(h, 1);
}

void CDisplayWnd::AddChild(CDisplayChildWnd* pChild, BOOL bSave) {
  if (!pChild) return;
  if (pChild->GetType() == UI_LAYER_GAME) {
    m_children.push_back(pChild);
    MoveGameToEngineBottom();
  } else {
    m_children.insert(m_children.begin(), pChild);
  }
  AdjustWndLayout();
  UpdateFloatWnds(HasGameLayer());
  if (bSave) SaveWndToCfg();
}

void CDisplayWnd::DestroyLater(CDisplayChildWnd* pChild) {
  if (IYxWin* w = pChild->GetWin()) w->Show(FALSE);
  // The layer's own timer or menu may be running: freed once its handler has returned.
  QTimer::singleShot(0, qApp, [pChild] { delete pChild; });
}

void CDisplayWnd::Unlist(CDisplayChildWnd* pChild) {
  m_host.Admin()->DelSource(pChild->GetHWND());
  if (pChild->GetType() == UI_LAYER_GAME && !m_children.empty() && m_children.back() == pChild) {
    GameStatus().store(1);
    if (m_pNoGame) m_pNoGame->Show(FALSE);
  }
  m_children.erase(std::find(m_children.begin(), m_children.end(), pChild));
  if (m_hHovered == pChild->GetHWND()) m_hHovered = 0;
  DestroyLater(pChild);
}

void CDisplayWnd::RemoveChild(CDisplayChildWnd* pChild, BOOL bSave) {
  if (pChild && std::find(m_children.begin(), m_children.end(), pChild) != m_children.end()) Unlist(pChild);
  AdjustWndLayout();
  UpdateFloatWnds(HasGameLayer());
  if (bSave) SaveWndToCfg();
}

CDisplayChildWnd* CDisplayWnd::FindChildAtPoint(POINT pt) {
  for (CDisplayChildWnd* c : m_children) {
    RECT r;
    if (c->GetRect(&r) && scene::Contains(r, pt)) return c;
  }
  return nullptr;
}

void CDisplayWnd::RemoveChildAtPoint(POINT pt) {
  if (CDisplayChildWnd* c = FindChildAtPoint(pt)) Unlist(c);
  UpdateFloatWnds(HasGameLayer());
  SaveWndToCfg();
}

void CDisplayWnd::RemoveRegionAndVideoChildren() {
  std::vector<CDisplayChildWnd*> gone;
  for (CDisplayChildWnd* c : m_children)
    if (c->GetType() == UI_LAYER_REGION || c->GetType() == UI_LAYER_VIDEO) gone.push_back(c);
  for (CDisplayChildWnd* c : gone) Unlist(c);
  SaveWndToCfg();
}

void CDisplayWnd::MoveChildAtPoint(POINT pt, int nKey) {
  CDisplayChildWnd* c = FindChildAtPoint(pt);
  if (!c || !c->GetWin()) return;
  int dx = 0, dy = 0;
  switch (nKey) {
    case 5: dy = -ToDevice(20); break;
    case 6: dy = ToDevice(20); break;
    case 7: dx = -ToDevice(20); break;
    case 8: dx = ToDevice(20); break;
    default: return;
  }
  RECT r;
  c->GetRect(&r);
  RECT moved{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  scene::MoveWidget(c->GetWin()->Widget(), moved.left, moved.top, r.right - r.left, r.bottom - r.top);
  RECT P;
  if (GetPreviewRect(&P) && moved.left >= P.left && moved.top >= P.top && moved.right <= P.right &&
      moved.bottom <= P.bottom) {
    POINT cur;
    if (platform::GetCursorPos(&cur)) platform::SetCursorPos(cur.x + dx, cur.y + dy);
  }
}

void CDisplayWnd::ChangeChildOrder(CDisplayChildWnd* pChild, int nDown) {
  auto it = std::find(m_children.begin(), m_children.end(), pChild);
  if (it == m_children.end()) return;
  size_t i = static_cast<size_t>(it - m_children.begin());
  m_children.erase(it);
  if (nDown == 0) {
    size_t to = i <= 1 ? 0 : i - 1;
    m_children.insert(m_children.begin() + static_cast<long>(to), pChild);
  } else {
    size_t to = i + 1;
    if (to > m_children.size()) to = m_children.size();
    m_children.insert(m_children.begin() + static_cast<long>(to), pChild);
  }
}

BOOL CDisplayWnd::HasGameLayer() { return !m_children.empty() && m_children.back()->GetType() == UI_LAYER_GAME; }

BOOL CDisplayWnd::IsSameGame(const WCHAR* szGameName) {
  if (!HasGameLayer() || !szGameName) return FALSE;
  CDisplayChildWnd* game = m_children.back();
  if (SameGameName(game->GameInfo().szGameName, szGameName)) return TRUE;
  RemoveChild(game, FALSE);
  return FALSE;
}

void CDisplayWnd::UpdateGameSourceInfo() {
  if (!HasGameLayer()) return;
  CDisplayChildWnd* game = m_children.back();
  g_AppLog.Write(LOG_TRACE, "%s: start UpdateGameSourceInfo!", "CDisplayWnd::UpdateGameSourceInfo");
  m_host.Admin()->DelSource(game->GetHWND());
  GAMESOURCEINFO info = game->GameInfo();
  m_host.Admin()->AddGameSource(&info);
  MoveGameToEngineBottom();
}

void CDisplayWnd::SaveChildPositions() {
  m_bMinimised = TRUE;
  for (CDisplayChildWnd* c : m_children) {
    c->SavePosition();
    POINT p = c->GetPosition();
    g_AppLog.Write(LOG_DETAIL, "SetChildWndowPosition++++%d, %d", static_cast<int>(p.x), static_cast<int>(p.y));
  }
  if (m_pSkinTip) m_pSkinTip->Show(FALSE);
  if (m_pNoGame) m_pNoGame->Show(FALSE);
}

void CDisplayWnd::ShowAllChildren(BOOL bShow) {
  for (CDisplayChildWnd* c : m_children)
    if (c->GetWin()) c->GetWin()->Show(bShow);
}

void CDisplayWnd::RestoreChildPositions() {
  for (CDisplayChildWnd* c : m_children) c->RestorePosition();
}

void CDisplayWnd::MoveChildWindow() {
  const char* fn = "CDisplayWnd::MoveChildWindow";
  RECT P{0, 0, 0, 0};
  GetPreviewRect(&P);
  if (!m_children.empty() && m_bMinimised) {
    const SIZE screen = m_host.ScreenSize();
    for (CDisplayChildWnd* c : m_children) {
      const POINT pos = c->GetPosition();
      const LONG x = P.left + ToDevice(pos.x), y = P.top + ToDevice(pos.y);
      if (x < -880 || x > screen.cx + 880 || y < -652 || y > screen.cy + 652) {
        ++m_nRestoreCount;
        if (m_nRestoreCount <= 10) {
          g_AppLog.Write(LOG_TRACE, "%s, restore processing+++++(%d,%d,%d,%d)", fn, static_cast<int>(x),
                         static_cast<int>(y), static_cast<int>(screen.cx), static_cast<int>(screen.cy));
          if (!m_bRestoreTimer) {
            g_AppLog.Write(LOG_TRACE, "%s, restore processing", fn);
            m_bRestoreTimer = TRUE;
            KrTimer::SetInterval(200, m_timer.get(), kTimerRestore);
          }
          return;
        }
        g_AppLog.Write(LOG_TRACE, "%s, restore process failed", fn);
        break;
      }
    }
  }
  for (CDisplayChildWnd* c : m_children) {
    RECT r;
    if (!c->GetWin() || !c->GetRect(&r)) continue;
    const POINT pos = c->GetPosition();
    scene::MoveWidget(c->GetWin()->Widget(), P.left + ToDevice(pos.x), P.top + ToDevice(pos.y), r.right - r.left,
                      r.bottom - r.top);
  }
  if (!m_children.empty() && m_bMinimised) {
    g_AppLog.Write(LOG_TRACE, "%s, restore finish", fn);
    ClearRestoreTimer();
    m_host.Admin()->ResumeAllSource();
    m_bMinimised = FALSE;
  } else if (m_children.empty() && m_bMinimised) {
    g_AppLog.Write(LOG_TRACE, "%s, restore finish, no wnd", fn);
    m_host.Admin()->ResumeAllSource();
    m_bMinimised = FALSE;
  }
}

void CDisplayWnd::ClearRestoreTimer() {
  if (m_bRestoreTimer) KrTimer::EraseTimerCallback(m_timer.get(), kTimerRestore);
  m_bRestoreTimer = FALSE;
  m_nRestoreCount = 0;
}

bool CDisplayWnd::CurrentGameHasSkin() {
  const int i = m_host.GetGameIndex();
  const GAMELIST& list = m_host.GameList();
  return i >= 0 && i < list.nCount && i < kMaxGameListEntries && list.GameInfo[i].bGameSkin;
}

void CDisplayWnd::RefreshFloatWnds() {
  // The skin button only under UpdateFloatWnds' condition.
  const bool skins = HasGameLayer() && CurrentGameHasSkin();
  if (m_pSkinFloat) m_pSkinFloat->Show(skins);
  if (m_pSkinTip) m_pSkinTip->Show(m_bSkinTip && skins);
  if (m_pNoGame) {
    if (GameStatus().load() != 1 && !m_bMinimised)
      m_pNoGame->Show(TRUE);
    else
      m_pNoGame->Show(FALSE);
  }
}

void CDisplayWnd::UpdateFloatWnds(BOOL bGameLast) {
  if (bGameLast && CurrentGameHasSkin()) {
    if (m_pSkinFloat) m_pSkinFloat->Show(TRUE);
    if (m_pSkinTip) m_pSkinTip->Show(m_bSkinTip);
  } else {
    if (m_pSkinFloat) m_pSkinFloat->Show(FALSE);
    if (m_pSkinTip) m_pSkinTip->Show(FALSE);
  }
}

void CDisplayWnd::SetSkinTipShown() {
  m_bSkinTip = FALSE;
  platform::ProfileWriteString(GetAppSettingsDir() + "FirstStart.ini", "FirstStart", "SkinTip", Num(m_bSkinTip));
}

void CDisplayWnd::HideSkinTip() {
  if (m_pSkinTip) m_pSkinTip->Show(FALSE);
}

void CDisplayWnd::EnableSkinButton(BOOL bEnable) {
  if (m_pSkinFloat) m_pSkinFloat->Enable(bEnable);
}

void CDisplayWnd::SetSkinButtonHandler(std::function<void()> handler) {
  if (m_pSkinFloat) m_pSkinFloat->SetClickHandler(std::move(handler));
}

int CDisplayWnd::GetSkinTipNeedShowFromFile() {
  int v = platform::ProfileInt(GetAppSettingsDir() + "FirstStart.ini", "FirstStart", "SkinTip", m_bSkinTip);
  g_AppLog.Write(LOG_TRACE, "%s, need show skin tip = %d", "CDisplayWnd::GetSkinTipNeedShowFromFile", v);
  return v;
}

void CDisplayWnd::SetStackDirty() {
  if (!m_inRestack) m_bStackDirty = TRUE;
}

// Upward from the preview: game, older to newer layers, the main window's open tips, the skin
// button, the dialog open over the main window (when it lives among them).
void CDisplayWnd::AdjustWndLayout() {
  QWidget* preview = m_pWnd ? m_pWnd->Widget() : nullptr;
  if (!preview) return;
  std::vector<QWidget*> order;
  for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
    if ((*it)->GetWin() && (*it)->GetWin()->Widget()) order.push_back((*it)->GetWin()->Widget());
  QWidget* parent = m_host.MainYxWin() ? m_host.MainYxWin()->Widget() : nullptr;
  if (!order.empty()) parent = order.front()->parentWidget();
  if (!parent) return;
  // The tips and the dialog among the main window's embedded windows, found by their handles.
  const std::vector<HWND> tips = m_host.OpenTips();
  const HWND dlg = UiShared::GetOpenDlg();
  std::vector<std::pair<HWND, QWidget*>> embedded;
  if (!tips.empty() || dlg) {
    for (QObject* o : parent->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (!w || w->isWindow() || w == preview) continue;
      ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(w));
      ComPtr<IYxWin> win;
      if (e) e.As(IID_IYxWin, &win);
      if (win) embedded.emplace_back(win->GetHWND(), w);
    }
  }
  auto byHandle = [&](HWND h) -> QWidget* {
    for (const auto& [handle, w] : embedded)
      if (h && handle == h) return w;
    return nullptr;
  };
  for (HWND tip : tips)
    if (QWidget* w = byHandle(tip)) order.push_back(w);
  if (m_pSkinFloat && m_pSkinFloat->Widget()) order.push_back(m_pSkinFloat->Widget());
  if (QWidget* w = byHandle(dlg)) order.push_back(w);
  if (order.empty()) return;
  // Only when the siblings are not in this order already (a restack in place changes nothing).
  std::vector<QWidget*> now;
  for (QObject* o : parent->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && std::find(order.begin(), order.end(), w) != order.end())
      now.push_back(w);
  if (now == order) return;
  m_inRestack = true;
  for (QWidget* w : order) w->raise();
  m_inRestack = false;
}

void CDisplayWnd::AdjustWndPos() {
  RECT P;
  if (!GetPreviewRect(&P)) return;
  for (CDisplayChildWnd* c : m_children) {
    RECT R;
    if (!c->GetWin() || !c->GetRect(&R)) continue;
    LONG x = 0, y = 0;
    if (scene::ClampInto(R, P, &x, &y)) {
      g_AppLog.Write(LOG_TRACE, "%s, wnd is not in the preview wnd, now adjust the position", "CDisplayWnd::AdjustWndPos");
      scene::MoveWidget(c->GetWin()->Widget(), x, y, R.right - R.left, R.bottom - R.top);
    }
  }
}

void CDisplayWnd::OnTimer(UINT id) {
  switch (id) {
    case kTimerHover: {
      const QPoint q = QCursor::pos();
      const double r = m_pWnd && m_pWnd->Widget() ? scene::Ratio(m_pWnd->Widget()) : 1.0;
      CDisplayChildWnd* c = FindChildAtPoint(POINT{static_cast<LONG>(q.x() * r), static_cast<LONG>(q.y() * r)});
      const HWND h = c ? c->GetHWND() : 0;
      m_host.Admin()->SetSelectedLayer(h);
      m_hHovered = h;
      break;
    }
    case kTimerSave:
      if (!m_bMinimised) SaveWndToCfg();
      break;
    case kTimerRestore:
      MoveChildWindow();
      RefreshFloatWnds();
      break;
    case kTimerRestack:
      if (m_bStackDirty) {
        m_bStackDirty = FALSE;
        g_AppLog.Write(LOG_DETAIL, "++++++++AdjustWndLayout");
        AdjustWndLayout();
      }
      break;
    case kTimerClamp:
      if (!m_bMinimised) AdjustWndPos();
      break;
    default:
      break;
  }
}

void CDisplayWnd::OnGameStatus(int nStatus) {
  if (nStatus == 1) {
    Util::Yx::SetForegroundWindow(m_host.MainYxWin());
    if (m_pNoGame) m_pNoGame->Show(FALSE);
  } else if (nStatus == 0 && !m_bMinimised) {
    if (m_pNoGame) m_pNoGame->Show(TRUE);
  }
}

// ---- Wnd.cfg ----------------------------------------------------------------------------------

void CDisplayWnd::SaveWndToCfg() {
  std::string out = "[Root]\r\nCount=" + Num(static_cast<long long>(m_children.size())) + "\r\n";
  int n = 0;
  for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
    CDisplayChildWnd* c = *it;
    RECT r{0, 0, 0, 0};
    c->GetRect(&r);
    const POINT pos = c->GetPosition();
    auto kv = [&out](const char* key, const std::string& value) { out += std::string(key) + "=" + value + "\r\n"; };
    out += "[Wnd" + Num(++n) + "]\r\n";
    kv("Type", Num(c->GetType()));
    kv("Pos", "(" + Num(pos.x) + ", " + Num(pos.y) + ")");
    kv("Size", "(" + Num(ToPreview(r.right - r.left)) + ", " + Num(ToPreview(r.bottom - r.top)) + ")");
    switch (c->GetType()) {
      case UI_LAYER_TEXT: {
        const TEXTSOURCEINFO& t = c->TextInfo();
        kv("TextContent", QuoteIfNeeded(Field(t.szText)));
        kv("TextColor", Num(static_cast<LONG>(t.dwTextColor)));
        kv("TextStyle", QuoteIfNeeded(Field(t.szTextStyle)));
        kv("TextSize", Num(static_cast<LONG>(t.dwTextSize)));
        kv("TextBlod", Num(t.bBold));
        kv("TextItalic", Num(t.bItalic));
        kv("TextUndeline", Num(t.bUnderline));
        break;
      }
      case UI_LAYER_PICTURE:
        kv("PictureFile", QuoteIfNeeded(Field(c->PictureInfo().szPictureFile)));
        kv("PictureAlpha", Fixed6(c->PictureInfo().fAlpha));
        break;
      case UI_LAYER_VIDEO:
        kv("VideoFile", QuoteIfNeeded(Field(c->VideoInfo().szFileName)));
        kv("VideoAlpha", Fixed6(c->VideoInfo().fAlpha));
        break;
      case UI_LAYER_CAMERA: {
        const CAMERASOURCEINFO& cam = c->CameraInfo();
        kv("CameraAlpha", Fixed6(cam.fAlpha));
        kv("bCameraBorder", Num(cam.bBorder));
        kv("CameraBorderColor", Num(static_cast<LONG>(cam.dwBorderColor)));
        kv("CarmeraBorderSize", Num(cam.nBorderWidth));
        break;
      }
      case UI_LAYER_REGION: {
        const REGIONSOURCEINFO& g = c->RegionInfo();
        kv("RegionWnd", Num(g.hWnd));
        kv("RegionRect", "(" + Num(g.left) + ", " + Num(g.top) + ", " + Num(g.right) + ", " + Num(g.bottom) + ")");
        kv("RegionWndClass", QuoteIfNeeded(OneLine(g.hWnd ? platform::GetClassName(g.hWnd) : std::string())));
        kv("RegionWndProgram", QuoteIfNeeded(OneLine(g.hWnd ? ProgramOf(g.hWnd) : std::string())));
        break;
      }
      case UI_LAYER_GAME:
        kv("GameName", QuoteIfNeeded(Field(c->GameInfo().szGameName)));
        break;
      default:
        break;
    }
  }
  platform::WriteFileAtomic(CfgPath(), out);
}

void CDisplayWnd::ReadCamerafromCfg(CAMERASOURCEINFO& info) {
  info.Device = m_host.Settings().m_LiveRecordSetting.GlobalSetting.DeviceSetting.Camera;
  if (!info.Device.szFriendlyName[0]) {
    info.Device.bValid = CAPTURE_DEVICE_VIDEO;
    std::memset(info.Device.szFriendlyName, 0, sizeof info.Device.szFriendlyName);
    std::memset(info.Device.szDisplayName, 0, sizeof info.Device.szDisplayName);
    info.Device.szFriendlyName[0] = u'无';
    info.Device.szDisplayName[0] = u'无';
  }
}

int CDisplayWnd::LoadLayer(int type, const std::string& sec, CDisplayChildWnd* c) {
  const std::string file = CfgPath();
  auto str = [&](const char* key) { return platform::ProfileString(file, sec, key, ""); };
  auto num = [&](const char* key) { return platform::ProfileInt(file, sec, key, 0); };
  switch (type) {
    case UI_LAYER_TEXT: {
      TEXTSOURCEINFO t{};
      ReadField(t.szText, str("TextContent"), 511);
      ReadField(t.szTextStyle, str("TextStyle"), 29);
      t.dwTextColor = static_cast<DWORD>(num("TextColor"));
      t.dwTextSize = static_cast<DWORD>(num("TextSize"));
      t.bBold = num("TextBlod");
      t.bItalic = num("TextItalic");
      t.bUnderline = num("TextUndeline");
      return c->SetTextInfo(t);
    }
    case UI_LAYER_PICTURE: {
      PICTURESOURCEINFO p{};
      ReadField(p.szPictureFile, str("PictureFile"), 511);
      p.fAlpha = ParseDouble(str("PictureAlpha"));
      return c->SetPictureInfo(p);
    }
    case UI_LAYER_VIDEO: {
      VIDEOSOURCEINFO v{};
      ReadField(v.szFileName, str("VideoFile"), 511);
      v.fAlpha = ParseDouble(str("VideoAlpha"));
      return c->SetVideoInfo(v);
    }
    case UI_LAYER_CAMERA: {
      CAMERASOURCEINFO cam{};
      ReadCamerafromCfg(cam);
      cam.fAlpha = ParseDouble(str("CameraAlpha"));
      cam.bBorder = num("bCameraBorder");
      cam.dwBorderColor = static_cast<DWORD>(num("CameraBorderColor"));
      cam.nBorderWidth = num("CarmeraBorderSize");
      g_AppLog.Write(LOG_TRACE, "%s, set camera info, device name=%s, display name=%s", "CDisplayWnd::ReadCamerafromCfg",
                     platform::FixedWStr(cam.Device.szFriendlyName).c_str(),
                     platform::FixedWStr(cam.Device.szDisplayName).c_str());
      return c->SetCameraInfo(cam);
    }
    case UI_LAYER_REGION: {
      HWND followed = static_cast<HWND>(num("RegionWnd"));
      int l = 0, t = 0, r = 0, b = 0;
      std::sscanf(str("RegionRect").c_str(), "(%d, %d, %d, %d)", &l, &t, &r, &b);
      // An old handle may by now be another program's window: followed only when it still is the same.
      if (followed && !(platform::IsWindow(followed) && platform::GetClassName(followed) == str("RegionWndClass") &&
                        ProgramOf(followed) == str("RegionWndProgram")))
        followed = 0;
      return c->SetRegionInfo(0, 0, l, t, r, b, followed);
    }
    case UI_LAYER_GAME: {
      GAMESOURCEINFO g{};
      ReadField(g.szGameName, str("GameName"), 29);
      int ret = c->SetGameInfo(g);
      if (ret == 0) {
        const GAMELIST& list = m_host.GameList();
        for (int i = 0; i < list.nCount && i < kMaxGameListEntries; ++i)
          if (SameGameName(list.GameInfo[i].szGameName, g.szGameName)) {
            m_host.SetGameIndex(i);
            break;
          }
      }
      return ret;
    }
    default:
      return -1;
  }
}

void CDisplayWnd::ReadWndfromCfg() {
  const std::string file = CfgPath();
  const int count = platform::ProfileInt(file, "Root", "Count", 0);
  if (count <= 0) return;
  RECT P{0, 0, 0, 0};
  GetPreviewRect(&P);
  const SIZE screen = m_host.ScreenSize();
  for (int n = 1; n <= count; ++n) {
    const std::string sec = "Wnd" + Num(n);
    const int type = platform::ProfileInt(file, sec, "Type", 0);
    int x = 0, y = 0, w = 0, h = 0;
    if (!ParsePair(platform::ProfileString(file, sec, "Pos", ""), &x, &y)) x = y = 0;
    if (!ParsePair(platform::ProfileString(file, sec, "Size", ""), &w, &h)) w = h = 0;
    // A size of zero or less skips its section; sizes above the screen are cut.
    if (w <= 0 || h <= 0) continue;
    if (screen.cx > 0) w = std::min<int>(w, ToPreview(screen.cx));
    if (screen.cy > 0) h = std::min<int>(h, ToPreview(screen.cy));
    CDisplayChildWnd* c = CreateChildWnd(w, h);
    if (!c) break;
    if (c->GetWin())
      scene::MoveWidget(c->GetWin()->Widget(), P.left + ToDevice(x), P.top + ToDevice(y), ToDevice(w), ToDevice(h));
    c->SetPosition(x, y);
    const int ret = LoadLayer(type, sec, c);
    if (ret == 0) {
      AddChild(c, FALSE);
    } else {
      g_AppLog.Write(LOG_TRACE, "%s:Read Wnd[type=%d] failed! errono=%d\n", "CDisplayWnd::ReadWndfromCfg", type, ret);
      delete c;
    }
  }
}
