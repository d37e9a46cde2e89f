#include <cstdio>
#include <thread>

#include "platform/win/text.h"
#include "updater/UpdateView.h"

int CHeadlessUpdateView::RunModal(const std::string& layout, IUpdateWindowHandler* handler) {
  m_layout = layout;
  m_visible.clear();
  m_texts.clear();
  m_pressed.clear();
  m_timers.clear();
  m_clicks.clear();
  m_end = false;
  m_result = 0;
  m_progressPos = m_progressMax = 0;
  m_afterPrompt = m_afterPromptShown = false;
  Print("window " + layout);
  handler->OnInit();
  if (!m_end) WhenWaiting();
  while (!m_end) {
    OnTurn();
    if (m_afterPrompt) {
      m_afterPrompt = false;
      m_afterPromptShown = true;
      WhenWaiting();
    }
    if (!m_clicks.empty()) {
      std::string element = m_clicks.front();
      m_clicks.pop_front();
      if (element == "#close")
        handler->OnSysClose();
      else
        handler->OnClick(element);
      continue;
    }
    const auto now = Clock::now();
    int due = -1;
    for (auto& [id, t] : m_timers)
      if (t.due <= now) {
        due = id;
        t.due = now + std::chrono::milliseconds(t.ms);
        break;
      }
    if (due >= 0) {
      handler->OnTimer(due);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  m_timers.clear();
  Print("window closed");
  return m_result;
}

void CHeadlessUpdateView::EndModal(int result) {
  m_result = result;
  m_end = true;
}

void CHeadlessUpdateView::SetTimer(int id, unsigned ms) {
  m_timers[id] = Timer{ms, Clock::now() + std::chrono::milliseconds(ms)};
}

void CHeadlessUpdateView::KillTimer(int id) { m_timers.erase(id); }

void CHeadlessUpdateView::SetVisible(const std::string& element, bool visible) {
  if (Visible(element) != visible) Print((visible ? "show " : "hide ") + element);
  m_visible[element] = visible;
}

void CHeadlessUpdateView::SetText(const std::string& element, const std::u16string& text) {
  if (Text(element) != text) Print("text " + element + ": " + platform::Utf16ToUtf8(text));
  m_texts[element] = text;
}

void CHeadlessUpdateView::SetProgressRange(const std::string&, int lo, int hi) {
  (void)lo;
  m_progressMax = hi;
}

void CHeadlessUpdateView::SetProgressPos(const std::string&, int pos) { m_progressPos = pos; }

void CHeadlessUpdateView::SetPressed(const std::string& element, bool pressed) { m_pressed[element] = pressed; }

int CHeadlessUpdateView::Prompt(const std::u16string& title, const std::u16string& text, int mode) {
  Print("prompt " + platform::Utf16ToUtf8(title) + ": " + platform::Utf16ToUtf8(text));
  m_afterPrompt = true;
  return mode == kPromptModeSure ? kPromptSure : kPromptOk;
}

bool CHeadlessUpdateView::Visible(const std::string& element) const {
  auto it = m_visible.find(element);
  return it == m_visible.end() ? true : it->second;
}

std::u16string CHeadlessUpdateView::Text(const std::string& element) const {
  auto it = m_texts.find(element);
  return it == m_texts.end() ? std::u16string() : it->second;
}

bool CHeadlessUpdateView::Pressed(const std::string& element) const {
  auto it = m_pressed.find(element);
  return it != m_pressed.end() && it->second;
}

void CHeadlessUpdateView::Click(const std::string& element) { m_clicks.push_back(element); }

void CHeadlessUpdateView::WhenWaiting() {
  if (Visible("update") && !Pressed("update")) {
    // An offer waits for the user: nobody is here, so it is declined.
    Click(Visible("cancel") ? "cancel" : "close");
  } else if (Visible("no_version") && Visible("close")) {
    Click("close");
  } else if (m_afterPromptShown) {
    // A window left open after a prompt (an error) is closed.
    Click(Visible("close") ? "close" : "cancel");
  }
}

void CHeadlessUpdateView::Print(const std::string& line) const {
  if (!m_print) return;
  printf("OrvLiveUp: %s\n", line.c_str());
  fflush(stdout);
}
