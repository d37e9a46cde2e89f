// The updater's windows on the UI framework: the layouts of OrvLiveUp.xml run modally, clicks
// and timers handed to the window's handler, the close box and Alt+F4 only reported. UI thread.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "outside/yx/yx.h"
#include "updater/UpdateView.h"

class QTimer;

class CYxUpdateView : public IUpdateView {
 public:
  CYxUpdateView();
  ~CYxUpdateView() override;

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

  // Receives "text <element> <text>" for each text set and "prompt <mode> <text>" for each
  // prompt (the geometry stream of a driven run).
  void SetTrace(std::function<void(const std::string&)> trace) { m_trace = std::move(trace); }

  // The window that runs now (null between runs), and the prompt that is open over it.
  IYxWin* Window() const { return m_pWnd.Get(); }
  IYxWin* PromptWindow() const { return m_pPrompt.Get(); }

 private:
  ComPtr<IYxElement> Find(const std::string& element);
  void StopTimers();

  ComPtr<IYxWin> m_pWnd;
  ComPtr<IYxWin> m_pPrompt;
  IUpdateWindowHandler* m_pHandler = nullptr;
  std::map<int, QTimer*> m_timers;
  std::function<void(const std::string&)> m_trace;
  bool m_ended = false;
  int m_result = 0;
};
