// The tips service: one tip per run (title, text, link) asked of the tips service on the tips
// thread once the server configuration has been distributed, shown by the main window through
// ITipsPresenter.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/types.h"

class CTipsQuery {
 public:
  static constexpr int kTimeoutSec = 3;
  // Characters kept of a tip's title and text.
  static constexpr size_t kMaxTextChars = 1999;

  CTipsQuery();

  // 0 a tip was received and parsed; -1 no host answered; -2 a bad answer; -3 errcode not 0.
  int QueryTips();
  // The request alone: 0, -1 or -2 (an answer that is not JSON with "errcode").
  int GetTipsInfo();
  BOOL CheckTipsResult();
  // 0, -2 (not JSON, no errcode, no "data" object, no tip id) or -3 (errcode not 0).
  int ParseTipsInfo();

  // Copies of the received tip. Title and text are plain text.
  std::string GetTitle();
  std::string GetContent();
  std::string GetUrl();
  int GetTipId();
  int GetErrcode();

  // Port and hosts ("name" or "name:port"); until set, [Tips] of Services.ini.
  void SetPort(WORD port);
  void SetDomain(const std::string& host);
  void SetBkDomain(const std::string& host);

 private:
  std::mutex m_lock;
  std::string m_szAnswer;
  int m_nErrcode = -1;
  int m_nTipId = 0;
  std::string m_szTitle;
  std::string m_szContent;
  std::string m_szUrl;
  WORD m_nPort = 0;  // 0: not set
  std::string m_szDomain;
  std::string m_szBkDomain;
};

// The program's one instance.
CTipsQuery& GetTipsQuery();

// Flags between the network thread, the tips thread and the main window's timer.
struct TipsFlags {
  std::atomic<int> allowed{0};  // set once the server configuration has been distributed
  std::atomic<int> ready{0};    // set by the tips thread when it has finished
  std::atomic<int> result{-1};  // QueryTips' result
};
// The program's flags.
TipsFlags& GetTipsFlags();

// The tips thread's work: waits in steps of 200 ms until the flags allow it, queries, stores
// the result and sets ready. waitStop(ms) waits up to ms and is true once a stop was asked;
// a stopped run ends without a query and leaves ready 0.
void QueryTipsThreadProc(CTipsQuery& query, TipsFlags& flags, const std::function<bool(int ms)>& waitStop);

// The tips thread: started only when the program is not on its first start.
class CTipsThread {
 public:
  static constexpr int kPollMs = 200;

  CTipsThread(CTipsQuery& query, TipsFlags& flags) : m_query(query), m_flags(flags) {}
  ~CTipsThread() { Stop(); }
  CTipsThread(const CTipsThread&) = delete;
  CTipsThread& operator=(const CTipsThread&) = delete;

  // firstStartApp is FirstStart.ini's App: the thread starts only when it is 0. false when
  // it did not start (first start, one runs already, no thread).
  bool Start(int firstStartApp);
  // Ends a wait and a request in flight at once. Joins.
  void Stop();
  bool IsRunning() const { return m_thread.joinable(); }

 private:
  CTipsQuery& m_query;
  TipsFlags& m_flags;
  std::thread m_thread;
  std::mutex m_wakeLock;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::atomic<bool> m_abort{false};  // ends the thread's request in flight
};

// Starts the program's tips thread with the program's query and flags unless FirstStart.ini
// says this is the first start.
bool StartQueryTipsThread();
// Stops and joins it (at close).
void StopQueryTipsThread();

// A received tip as the presenter gets it. Title and content are plain text: the presenter
// shows them as written, never as markup.
struct TipInfo {
  int tipId = 0;
  std::string title;
  std::string content;
  std::string link;
};

// What shows a tip: the tips window of the user interface, or a test's recording.
struct ITipsPresenter {
  // Shows the popup; an empty title or content hides that element.
  virtual void ShowTip(const TipInfo& tip) = 0;

 protected:
  ~ITipsPresenter() = default;
};

// One tick of the main window's tips timer. Nothing while the tips thread runs (false); once
// it has finished: with a tip, the presenter shows it, TipsIndex is written and report 601
// "tips id:%d" sent; true then means the timer is to stop (also when no tip came).
bool ShowTipsIfReady(CTipsQuery& query, TipsFlags& flags, ITipsPresenter& presenter);

// The popup's handlers. Detail (the link, caption or text clicked): the link is opened when it
// is an http or https address (true when it was opened), report 602. Close: report 603.
bool OnTipsDetail(const TipInfo& tip);
void OnTipsClose(const TipInfo& tip);
