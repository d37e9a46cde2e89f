// What the updater's windows need of a user interface: elements shown, hidden and filled by
// name, a modal run with timers, and the updater's prompt. The windows' logic lives in
// UpdateWindows.h; a widget implementation comes with the user interface.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Layouts.
constexpr const char* kAutoUpdateWndLayout = "platformxtml:OrvLiveUp.xml|AutoUpdateWnd";
constexpr const char* kUpdateMainWndLayout = "platformxtml:OrvLiveUp.xml|MainWnd";
constexpr const char* kExitPromptLayout = "platformxtml:OrvLiveUp.xml|ExitPrompt";

// Prompt answers (buttons ok, cancel, sure) and modes.
constexpr int kPromptOk = 1;
constexpr int kPromptCancel = 2;
constexpr int kPromptSure = 3;
constexpr int kPromptModeAsk = 1;   // ok and cancel
constexpr int kPromptModeSure = 2;  // only sure

// Events of a window, delivered on the thread that runs it.
class IUpdateWindowHandler {
 public:
  virtual void OnInit() = 0;
  virtual void OnClick(const std::string& element) = 0;
  virtual void OnTimer(int id) = 0;
  // The system close command (close box, Alt+F4).
  virtual void OnSysClose() = 0;

 protected:
  ~IUpdateWindowHandler() = default;
};

class IUpdateView {
 public:
  virtual ~IUpdateView() = default;
  // Runs the window of layout modally: OnInit, then events until EndModal; returns its result.
  virtual int RunModal(const std::string& layout, IUpdateWindowHandler* handler) = 0;
  virtual void EndModal(int result) = 0;
  virtual void SetTimer(int id, unsigned ms) = 0;
  virtual void KillTimer(int id) = 0;
  virtual void SetVisible(const std::string& element, bool visible) = 0;
  // Plain text, never rich text.
  virtual void SetText(const std::string& element, const std::u16string& text) = 0;
  virtual void SetProgressRange(const std::string& element, int lo, int hi) = 0;
  virtual void SetProgressPos(const std::string& element, int pos) = 0;
  virtual void SetPressed(const std::string& element, bool pressed) = 0;
  // The updater's prompt: kPromptOk, kPromptCancel or kPromptSure.
  virtual int Prompt(const std::u16string& title, const std::u16string& text, int mode) = 0;
};

// A view without windows: keeps the elements' state, runs the timers on the calling thread
// and prints what a window would show to standard output. Nobody is there to agree to an
// optional update, so a window that waits for the user is cancelled (or closed); prompts are
// answered with their first button (the error prompt with sure).
class CHeadlessUpdateView : public IUpdateView {
 public:
  explicit CHeadlessUpdateView(bool print = true) : m_print(print) {}

  int RunModal(const std::string& layout, IUpdateWindowHandler* handler) override;
  void EndModal(int result) override;
  void SetTimer(int id, unsigned ms) override;
  void KillTimer(int id) override;
  void SetVisible(const std::string& element, bool visible) override;
  void SetText(const std::string& element, const std::u16string& text) override;
  void SetProgressRange(const std::string& element, int lo, int hi) override;
  void SetProgressPos(const std::string& element, int pos) override;
  void SetPressed(const std::string& element, bool pressed) override;
  int Prompt(const std::u16string& title, const std::u16string& text, int mode) override;

  // Element state (every element of a layout starts visible).
  bool Visible(const std::string& element) const;
  std::u16string Text(const std::string& element) const;
  int ProgressPos() const { return m_progressPos; }
  int ProgressMax() const { return m_progressMax; }
  bool Pressed(const std::string& element) const;
  const std::string& Layout() const { return m_layout; }

 protected:
  // Queues a click, delivered by the modal loop.
  void Click(const std::string& element);
  // Called by the modal loop after OnInit and after each prompt: the user's move, if any.
  virtual void WhenWaiting();
  // Called on every turn of the modal loop (about every 10 ms).
  virtual void OnTurn() {}
  void Print(const std::string& line) const;

  using Clock = std::chrono::steady_clock;
  struct Timer {
    unsigned ms;
    Clock::time_point due;
  };
  std::map<int, Timer> m_timers;
  std::deque<std::string> m_clicks;
  std::map<std::string, bool> m_visible;
  std::map<std::string, std::u16string> m_texts;
  std::map<std::string, bool> m_pressed;
  std::string m_layout;
  int m_progressPos = 0;
  int m_progressMax = 0;
  bool m_end = false;
  bool m_afterPrompt = false;
  bool m_afterPromptShown = false;
  int m_result = 0;
  bool m_print;
};
