#include "updater/YxUpdateView.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include "outside/brisk/KrAssert.h"
#include "platform/win/text.h"

namespace {

ComPtr<IYxWin> BuildWin(const std::string& layout, IYxElement* parent) {
  const std::u16string id = platform::Utf8ToUtf16(layout);
  ComPtr<IYxElement> root;
  if (FAILED(Util::Yx::RawCreateYxElementByXtml(id.c_str(), &root, parent, nullptr, 0)) || !root) return {};
  ComPtr<IYxWin> win;
  if (FAILED(root.As(IID_IYxWin, &win))) return {};
  return win;
}

// Source line of each window's failure report.
int AssertLine(const std::string& layout) {
  if (layout == kAutoUpdateWndLayout) return 48;
  if (layout == kUpdateMainWndLayout) return 53;
  return 18;
}

const char16_t* AssertFile(const std::string& layout) {
  if (layout == kAutoUpdateWndLayout) return u"AutoUpdateWnd";
  if (layout == kUpdateMainWndLayout) return u"MainWnd";
  return u"CommonPromptDlg";
}

template <class I>
ComPtr<I> Child(IYxElement* parent, const char16_t* name) {
  ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(parent ? parent->FindChild(name) : nullptr);
  ComPtr<I> out;
  if (e) e.As(I::kIID, &out);
  return out;
}

}  // namespace

CYxUpdateView::CYxUpdateView() = default;

CYxUpdateView::~CYxUpdateView() {
  for (auto& [id, t] : m_timers) delete t;
}

int CYxUpdateView::RunModal(const std::string& layout, IUpdateWindowHandler* handler) {
  m_pWnd = BuildWin(layout, nullptr);
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", AssertFile(layout), AssertLine(layout));
    return 0;
  }
  m_pHandler = handler;
  m_ended = false;
  m_result = 0;
  // Every button of the window reports its clicks by name.
  for (QAbstractButton* b : m_pWnd->Widget()->findChildren<QAbstractButton*>()) {
    ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(b));
    const std::string name = b->objectName().toStdString();
    e->Subscribe(YxEvent::Click, [this, name](IYxElement*, YxEventArgs&) {
      if (m_pHandler) m_pHandler->OnClick(name);
    });
  }
  // The close box and Alt+F4 never close the window themselves.
  m_pWnd->Subscribe(YxEvent::SysCommand, [this](IYxElement*, YxEventArgs& a) {
    if (a.wParam != SC_CLOSE) return;
    a.handled = true;
    if (m_pHandler) m_pHandler->OnSysClose();
  });
  handler->OnInit();
  int result = m_result;
  if (!m_ended) result = m_pWnd->Run(1);
  StopTimers();
  m_pHandler = nullptr;
  if (m_pWnd->Widget()) m_pWnd->Widget()->deleteLater();
  m_pWnd = nullptr;
  return result;
}

void CYxUpdateView::EndModal(int result) {
  m_result = result;
  m_ended = true;
  StopTimers();
  if (m_pWnd) m_pWnd->Close(result);
}

// Timers may be stopped from their own handler: deleted once that has returned.
void CYxUpdateView::StopTimers() {
  for (auto& [id, t] : m_timers) {
    t->stop();
    t->deleteLater();
  }
  m_timers.clear();
}

void CYxUpdateView::SetTimer(int id, unsigned ms) {
  QTimer*& t = m_timers[id];
  if (!t) {
    t = new QTimer;
    QObject::connect(t, &QTimer::timeout, [this, id] {
      if (m_pHandler) m_pHandler->OnTimer(id);
    });
  }
  t->start(static_cast<int>(ms));
}

void CYxUpdateView::KillTimer(int id) {
  auto it = m_timers.find(id);
  if (it == m_timers.end()) return;
  it->second->stop();
  it->second->deleteLater();
  m_timers.erase(it);
}

ComPtr<IYxElement> CYxUpdateView::Find(const std::string& element) {
  if (!m_pWnd) return {};
  return ComPtr<IYxElement>::Attach(m_pWnd->FindChild(platform::Utf8ToUtf16(element)));
}

void CYxUpdateView::SetVisible(const std::string& element, bool visible) {
  if (ComPtr<IYxElement> e = Find(element)) e->Show(visible ? TRUE : FALSE);
}

void CYxUpdateView::SetText(const std::string& element, const std::u16string& text) {
  if (ComPtr<IYxElement> e = Find(element)) e->SetText(text);
  if (m_trace) m_trace("text " + element + " " + platform::Utf16ToUtf8(text));
}

void CYxUpdateView::SetProgressRange(const std::string& element, int lo, int hi) {
  if (ComPtr<IYxProgress> p = Child<IYxProgress>(m_pWnd.Get(), platform::Utf8ToUtf16(element).c_str()))
    p->SetRange(lo, hi);
}

void CYxUpdateView::SetProgressPos(const std::string& element, int pos) {
  if (ComPtr<IYxProgress> p = Child<IYxProgress>(m_pWnd.Get(), platform::Utf8ToUtf16(element).c_str()))
    p->SetPos(pos);
}

void CYxUpdateView::SetPressed(const std::string& element, bool pressed) {
  if (ComPtr<IYxButton> b = Child<IYxButton>(m_pWnd.Get(), platform::Utf8ToUtf16(element).c_str()))
    b->SetCheck(pressed ? TRUE : FALSE);
}

int CYxUpdateView::Prompt(const std::u16string& title, const std::u16string& text, int mode) {
  ComPtr<IYxWin> prompt = BuildWin(kExitPromptLayout, m_pWnd.Get());
  if (!prompt) {
    KrAssert(u"m_pWnd", u"CommonPromptDlg", 18);
    return 0;
  }
  prompt->SetTitle(title);
  if (ComPtr<IYxElement> info = ComPtr<IYxElement>::Attach(prompt->FindChild(u"info"))) info->SetText(text);
  const bool sureOnly = mode == kPromptModeSure;
  const struct {
    const char16_t* name;
    int result;
    bool shown;
  } buttons[] = {{u"ok", kPromptOk, !sureOnly}, {u"cancel", kPromptCancel, !sureOnly}, {u"sure", kPromptSure, sureOnly}};
  IYxWin* raw = prompt.Get();
  for (const auto& b : buttons) {
    ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(prompt->FindChild(b.name));
    if (!e) continue;
    e->Show(b.shown ? TRUE : FALSE);
    const int result = b.result;
    e->Subscribe(YxEvent::Click, [raw, result](IYxElement*, YxEventArgs&) { raw->Close(result); });
  }
  m_pPrompt = prompt;
  if (m_trace) m_trace("prompt " + std::to_string(mode) + " " + platform::Utf16ToUtf8(text));
  const int result = prompt->Run(1);
  m_pPrompt = nullptr;
  if (prompt->Widget()) prompt->Widget()->deleteLater();
  return result;
}
