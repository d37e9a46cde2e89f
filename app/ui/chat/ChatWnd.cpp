#include "app/ui/chat/ChatWnd.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "base/log/AppLog.h"
#include "engine/IOrvLiveAdmin.h"
#include "platform/win/text.h"
#include "platform/window/window.h"

namespace {

constexpr const WCHAR* kChatLayout = u"platformxtml:Chat.xml|ChatWnd";
constexpr const WCHAR* kMiniLayout = u"platformxtml:Chat.xml|ChatMiniWnd";
constexpr const WCHAR* kFont = u"宋体";
constexpr int kListFontSize = 10;
constexpr int kMiniFontSize = 9;

ComPtr<IYxWin> BuildWin(const WCHAR* layout) {
  ComPtr<IYxElement> root;
  if (FAILED(Util::Yx::RawCreateYxElementByXtml(layout, &root, nullptr, nullptr, 0)) || !root) return {};
  ComPtr<IYxWin> win;
  root.As(IID_IYxWin, &win);
  return win;
}

template <class I>
ComPtr<I> Child(IYxElement* parent, const WCHAR* name) {
  ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(parent ? parent->FindChild(name) : nullptr);
  ComPtr<I> out;
  if (e) e.As(I::kIID, &out);
  if (!out) KrAssert(u"FALSE", u"ChatWnd", 0);
  return out;
}

// Size of the screen in device pixels.
void ScreenSize(int* w, int* h) {
  *w = platform::GetScreenWidth();
  *h = platform::GetScreenHeight();
  if (*w > 0 && *h > 0) return;
  QScreen* s = QGuiApplication::primaryScreen();
  const double r = s ? s->devicePixelRatio() : 1.0;
  *w = s ? static_cast<int>(s->geometry().width() * r) : 0;
  *h = s ? static_cast<int>(s->geometry().height() * r) : 0;
}

void AddRuns(IYxRichText* text, const std::vector<chat::ChatRun>& runs) {
  for (const chat::ChatRun& r : runs) {
    if (!r.image)
      text->AddTextOn(r.text, r.argb, r.back);
    else if (!text->AddImage(r.path))
      text->AddText(r.path, chat::kContentColor);
  }
}

// A window's position moved into the screen when it would reach past the right or bottom edge.
void FollowScreen(IYxWin* win, int oldW, int oldH, int newW, int newH) {
  RECT rc;
  if (!win || !win->GetRect(&rc) || oldW <= 0 || oldH <= 0) return;
  const LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
  LONG x = static_cast<LONG>(static_cast<int64_t>(newW) * rc.left / oldW);
  LONG y = static_cast<LONG>(static_cast<int64_t>(newH) * rc.top / oldH);
  if (x + w > newW) x = newW - w;
  if (y + h > newH) y = newH - h;
  win->SetPos(x, y);
}

}  // namespace

class CChatWnd::CTimerSink : public CUnknown, public IKrTimerCallback {
 public:
  explicit CTimerSink(CChatWnd* owner) : m_owner(owner) {}
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IKrTimerCallback) return GetInterface(static_cast<IKrTimerCallback*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT OnTimer(UINT id) override {
    if (!m_owner) return S_OK;
    if (id == kPopTimer) m_owner->OnPopTimer();
    if (id == kStatusTimer) m_owner->OnStatusTimer();
    return S_OK;
  }
  void Detach() { m_owner = nullptr; }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IKrTimerCallback*>(this); }

 private:
  CChatWnd* m_owner;
};

CChatWnd::CChatWnd(IOrvLiveAdmin* pAdmin, std::unique_ptr<IChatMsgSource> source)
    : m_pAdmin(pAdmin),
      m_source(source ? std::move(source) : std::make_unique<CChatMsgThreadSource>()),
      m_pSink(new CTimerSink(this)),
      m_szFaceFolder(chat::FaceFolder()),
      m_nPid(static_cast<DWORD>(getpid())) {
  ScreenSize(&m_nScreenW, &m_nScreenH);
}

CChatWnd::~CChatWnd() {
  // The fetch thread first: its stop also ends a request in flight.
  m_source->Stop();
  KrTimer::EraseTimerCallback(m_pSink.Get(), kPopTimer);
  KrTimer::EraseTimerCallback(m_pSink.Get(), kStatusTimer);
  m_pSink->Detach();
  UnlistenAll();
  for (auto& e : m_entries) Util::Yx::DestroyElement(e.Get());
  m_entries.clear();
  m_pMiniStatic = nullptr;
  if (m_pMiniWnd) m_pMiniWnd->Close(0);
  if (m_pWnd) m_pWnd->Close(0);
}

void CChatWnd::SetRoomID(const std::u16string& roomId) {
  m_szRoomID = roomId;
  g_AppLog.Write(LOG_TRACE, "%s, m_szRoomID = %s.", "CChatWnd::SetRoomID", platform::Utf16ToUtf8(roomId).c_str());
}

int64_t CChatWnd::Now() const {
  if (m_clock) return m_clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

BOOL CChatWnd::Create() {
  m_pWnd = BuildWin(kChatLayout);
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"ChatWnd", 206);
    return FALSE;
  }
  // A frameless tool window above the others; made native now so that the lock reaches X.
  QWidget* w = m_pWnd->Widget();
  w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  w->winId();
  m_hWnd = m_pWnd->GetHWND();
  BindElements();
  KrTimer::SetInterval(chat::PopIntervalMs(0), m_pSink.Get(), kPopTimer);
  KrTimer::SetInterval(1000, m_pSink.Get(), kStatusTimer);
  PlaceAtCreation();
  LockWnd();

  m_pMiniWnd = BuildWin(kMiniLayout);
  if (!m_pMiniWnd) {
    KrAssert(u"m_pWnd", u"ChatWnd", 820);
  } else {
    QWidget* mw = m_pMiniWnd->Widget();
    mw->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_hMiniWnd = m_pMiniWnd->GetHWND();
    m_pNormalBtn = Child<IYxButton>(m_pMiniWnd.Get(), u"ChatNormalBtn");
    m_pMiniStatic = Child<IYxRichText>(m_pMiniWnd.Get(), u"ChatMiniStatic");
    if (m_pMiniStatic) m_pMiniStatic->SetFont(kFont, kMiniFontSize);
    if (m_pNormalBtn) Listen(m_pNormalBtn.Get(), YxEvent::Click, &CChatWnd::OnNormalBtn, u"ChatWnd", __LINE__);
    m_pMiniWnd->Show(FALSE);
  }

  m_bStarted = m_source->Start(m_szRoomID);
  m_pWnd->Run(0);
  return TRUE;
}

void CChatWnd::BindElements() {
  IYxWin* win = m_pWnd.Get();
  m_pShowBtn = Child<IYxButton>(win, u"ChatShowBtn");
  m_pLockBtn = Child<IYxButton>(win, u"ChatLockBtn");
  m_pBottomFrame = Child<IYxFrame>(win, u"BottomFrame");
  m_pScrollView = Child<IYxScrollView>(win, u"ChatScrollView");
  m_pStackPanel = Child<IYxStackPanel>(win, u"ChatStackPanel");
  m_pOnline = Child<IYxLabel>(win, u"ChatOnlineStatic");
  m_pUpload = Child<IYxLabel>(win, u"ChatUploadStatic");
  m_pF10 = Child<IYxLabel>(win, u"F10");
  if (m_pShowBtn) Listen(m_pShowBtn.Get(), YxEvent::Click, &CChatWnd::OnShowBtn, u"ChatWnd", __LINE__);
  if (m_pLockBtn) Listen(m_pLockBtn.Get(), YxEvent::Click, &CChatWnd::OnLockBtn, u"ChatWnd", __LINE__);
  if (m_pScrollView) {
    Listen(m_pScrollView.Get(), YxEvent::PointerEnter, &CChatWnd::OnListEnter, u"ChatWnd", __LINE__);
    Listen(m_pScrollView.Get(), YxEvent::ScrollValue, &CChatWnd::OnListEnter, u"ChatWnd", __LINE__);
    Listen(m_pScrollView.Get(), YxEvent::ScrollWheel, &CChatWnd::OnListEnter, u"ChatWnd", __LINE__);
    Listen(m_pScrollView.Get(), YxEvent::PointerLeave, &CChatWnd::OnListLeave, u"ChatWnd", __LINE__);
  }
  // Messages stack from the top; the space below them stays empty.
  if (m_pStackPanel && m_pStackPanel->Widget())
    if (auto* box = qobject_cast<QBoxLayout*>(m_pStackPanel->Widget()->layout())) box->addStretch(1);
}

void CChatWnd::PlaceAtCreation() {
  LONG cx = 0, cy = 0;
  m_pWnd->GetSize(&cx, &cy);
  const double w = m_nScreenW, h = m_nScreenH;
  m_pWnd->SetPos(static_cast<LONG>(w - w * 0.0078 - cx), static_cast<LONG>(h * 0.104));
}

void CChatWnd::LockWnd() {
  if (!m_pWnd) return;
  m_pWnd->SetExStyle(m_pWnd->GetExStyle() | WS_EX_TRANSPARENT);
  if (m_pF10) m_pF10->SetText(u"F10解锁");
  if (m_pLockBtn) m_pLockBtn->SetCheck(TRUE);
  m_bLocked = true;
  g_AppLog.Write(LOG_TRACE, "%s, Do Lock operation.", "CChatWnd::LockWnd");
}

void CChatWnd::UnlockWnd() {
  if (!m_pWnd) return;
  m_pWnd->SetExStyle(m_pWnd->GetExStyle() & ~WS_EX_TRANSPARENT);
  if (m_pF10) m_pF10->SetText(u"F10锁定");
  if (m_pLockBtn) m_pLockBtn->SetCheck(FALSE);
  m_bLocked = false;
  g_AppLog.Write(LOG_TRACE, "%s, Do Unlock operation.", "CChatWnd::UnlockWnd");
}

void CChatWnd::ToggleLock() {
  if (m_bLocked)
    UnlockWnd();
  else
    LockWnd();
}

void CChatWnd::OnShowBtn(IYxElement*, YxEventArgs&) {
  if (!m_pBottomFrame) return;
  m_bListVisible = !m_bListVisible;
  m_pBottomFrame->Show(m_bListVisible ? TRUE : FALSE);
  if (m_pShowBtn) m_pShowBtn->SetCheck(m_bListVisible ? FALSE : TRUE);
}

// The button shows the lock state; a click on it asks for the other state.
void CChatWnd::OnLockBtn(IYxElement*, YxEventArgs&) { ToggleLock(); }

void CChatWnd::OnListEnter(IYxElement*, YxEventArgs& args) {
  if (args.id == YxEvent::ScrollValue && m_bOwnScroll) return;
  m_bAutoScroll = false;
  m_bPointerOver = true;
}

void CChatWnd::OnListLeave(IYxElement*, YxEventArgs&) {
  m_bPointerOver = false;
  m_nLeftAt = Now();
}

void CChatWnd::OnNormalBtn(IYxElement*, YxEventArgs&) {
  if (!m_pMiniWnd || !m_pWnd) return;
  POINT pt{};
  m_pMiniWnd->GetPos(&pt);
  m_pMiniWnd->Show(FALSE);
  m_pWnd->SetPos(pt.x, pt.y);
  m_pWnd->Show(TRUE);
}

void CChatWnd::OnPopTimer() {
  ROOM_MSG_INFO msg{};
  if (m_source->PopRoomMsg(&msg) == 0) AppendMsg(msg);
  const int level = chat::PopLevel(m_source->GetMsgCount());
  if (level >= 0 && level != m_nPopLevel) {
    m_nPopLevel = level;
    KrTimer::SetInterval(chat::PopIntervalMs(level), m_pSink.Get(), kPopTimer);
  }
}

void CChatWnd::AppendMsg(const ROOM_MSG_INFO& msg) {
  if (!m_pStackPanel) return;
  const std::vector<chat::ChatRun> runs = chat::MessageRuns(msg, m_szFaceFolder);
  if (runs.empty()) return;
  ComPtr<IYxRichText> text;
  if (FAILED(Util::Yx::CreateRichText(m_pStackPanel.Get(), &text)) || !text) return;
  text->SetFont(kFont, kListFontSize);
  AddRuns(text.Get(), runs);
  m_entries.push_back(text);
  if (m_entries.size() > chat::kMaxEntries) {
    Util::Yx::DestroyElement(m_entries.front().Get());
    m_entries.erase(m_entries.begin());
  }
  if (m_bAutoScroll)
    ScrollToEnd();
  else if (!m_bPointerOver && Now() - m_nLeftAt > kResumeMs)
    m_bAutoScroll = true;
  ShowInMini(runs);
  if (m_onAppend) {
    std::u16string all;
    for (const chat::ChatRun& r : runs) all += r.image ? r.path : r.text;
    m_onAppend(all, m_entries.size());
  }
}

void CChatWnd::ShowInMini(const std::vector<chat::ChatRun>& runs) {
  if (!m_pMiniStatic) return;
  m_pMiniStatic->ClearRuns();
  AddRuns(m_pMiniStatic.Get(), runs);
}

void CChatWnd::ScrollToEnd() {
  if (!m_pScrollView) return;
  auto scroll = [this] {
    m_bOwnScroll = true;
    m_pScrollView->SetScrollPos(m_pScrollView->GetScrollRange());
    m_bOwnScroll = false;
  };
  if (QWidget* panel = m_pStackPanel ? m_pStackPanel->Widget() : nullptr)
    if (panel->layout()) panel->layout()->activate();
  scroll();
  // The range grows once the new entry is laid out.
  std::weak_ptr<int> life = m_life;
  QTimer::singleShot(0, m_pScrollView->Widget(), [this, life, scroll] {
    if (life.lock() && m_bAutoScroll) scroll();
  });
}

void CChatWnd::OnStatusTimer() {
  int speed = 0;
  // A failed call or a negative speed (nothing takes the stream) shows 0.
  if (!m_pAdmin || m_pAdmin->GetCurUploadSpeed(&speed) != 0 || speed < 0) speed = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%uKB/s", static_cast<unsigned>(speed));
  const std::u16string upload = platform::Utf8ToUtf16(buf);
  std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(m_source->OnlineCount()));
  const std::u16string online = platform::Utf8ToUtf16(buf) + u"人";
  if (m_pUpload) m_pUpload->SetText(upload);
  if (m_pOnline) m_pOnline->SetText(online);
  if (m_onStatus && (online != m_szOnline || upload != m_szUpload)) m_onStatus(online, upload);
  m_szOnline = online;
  m_szUpload = upload;
  FollowScreenSize();
  KeepOnTop();
}

void CChatWnd::FollowScreenSize() {
  int w = 0, h = 0;
  ScreenSize(&w, &h);
  if (w <= 0 || h <= 0 || (w == m_nScreenW && h == m_nScreenH)) return;
  FollowScreen(m_pWnd.Get(), m_nScreenW, m_nScreenH, w, h);
  FollowScreen(m_pMiniWnd.Get(), m_nScreenW, m_nScreenH, w, h);
  m_nScreenW = w;
  m_nScreenH = h;
}

void CChatWnd::KeepOnTop() {
  const HWND fg = platform::GetForegroundWindow();
  if (!fg || fg == m_hLastForeground) return;
  m_hLastForeground = fg;
  DWORD pid = 0;
  platform::GetWindowThreadProcessId(fg, &pid);
  QWidget* w = m_pWnd ? m_pWnd->Widget() : nullptr;
  if (!w || pid == m_nPid || static_cast<HWND>(w->winId()) == fg) return;
  w->raise();
}

IKrTimerCallback* CChatWnd::TimerSink() const { return m_pSink.Get(); }
