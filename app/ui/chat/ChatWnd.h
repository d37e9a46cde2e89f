// CChatWnd: the room's chat and gifts, its online count and the upload speed in a small
// always-on-top window at the top right of the screen; lockable so that clicks go through.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/RoomMsgFetcher.h"
#include "app/ui/chat/ChatContent.h"
#include "outside/brisk/KrTimer.h"
#include "outside/yx/listener.h"
#include "outside/yx/yx.h"

class IOrvLiveAdmin;

// Where the window's messages and online count come from: the room's fetch thread, or a test.
struct IChatMsgSource {
  virtual ~IChatMsgSource() = default;
  virtual bool Start(const std::u16string& roomId) = 0;
  // Ends the fetching, a request in flight included, and waits for it.
  virtual void Stop() = 0;
  virtual int PopRoomMsg(ROOM_MSG_INFO* pOut) = 0;
  virtual unsigned GetMsgCount() = 0;
  virtual int32_t OnlineCount() = 0;
};

// The fetch thread of the main program over the room services.
class CChatMsgThreadSource : public IChatMsgSource {
 public:
  bool Start(const std::u16string& roomId) override { return m_thread.Start(roomId); }
  void Stop() override { m_thread.Stop(); }
  int PopRoomMsg(ROOM_MSG_INFO* pOut) override { return m_thread.PopRoomMsg(pOut); }
  unsigned GetMsgCount() override { return m_thread.GetMsgCount(); }
  int32_t OnlineCount() override { return m_thread.OnlineCount(); }

 private:
  CChatMsgThread m_thread;
};

class CChatWnd : public CYxEventListenerHelper<CChatWnd> {
 public:
  static constexpr UINT kPopTimer = 1215;
  static constexpr UINT kStatusTimer = 1217;
  static constexpr int64_t kResumeMs = 5000;

  // pAdmin: the engine (upload speed); source: null takes the room's fetch thread.
  explicit CChatWnd(IOrvLiveAdmin* pAdmin, std::unique_ptr<IChatMsgSource> source = nullptr);
  ~CChatWnd();
  CChatWnd(const CChatWnd&) = delete;
  CChatWnd& operator=(const CChatWnd&) = delete;

  void SetRoomID(const std::u16string& roomId);
  BOOL Create();
  void LockWnd();
  void UnlockWnd();
  void ToggleLock();

  // The timers' work (also called by tests).
  void OnPopTimer();
  void OnStatusTimer();

  // Monotonic milliseconds (tests give their own clock) and the emoticon folder.
  void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }
  void SetFaceFolder(const std::u16string& folder) { m_szFaceFolder = folder; }

  // Told of each appended message (its text, images as their file names) with the number of
  // entries shown, and of each status change (online and upload texts). For a driver outside.
  void SetAppendObserver(std::function<void(const std::u16string& text, size_t entries)> f) { m_onAppend = std::move(f); }
  void SetStatusObserver(std::function<void(const std::u16string& online, const std::u16string& upload)> f) {
    m_onStatus = std::move(f);
  }

  IYxWin* GetWnd() const { return m_pWnd.Get(); }
  IYxWin* GetMiniWnd() const { return m_pMiniWnd.Get(); }
  bool IsLocked() const { return m_bLocked; }
  bool IsAutoScroll() const { return m_bAutoScroll; }
  int PopLevel() const { return m_nPopLevel; }
  // The rich texts shown, oldest first.
  const std::vector<ComPtr<IYxRichText>>& Entries() const { return m_entries; }
  IKrTimerCallback* TimerSink() const;

 private:
  class CTimerSink;
  void BindElements();
  void PlaceAtCreation();
  void FollowScreenSize();
  void KeepOnTop();
  void AppendMsg(const ROOM_MSG_INFO& msg);
  void ShowInMini(const std::vector<chat::ChatRun>& runs);
  void ScrollToEnd();
  int64_t Now() const;

  void OnShowBtn(IYxElement*, YxEventArgs&);
  void OnLockBtn(IYxElement*, YxEventArgs&);
  void OnListEnter(IYxElement*, YxEventArgs&);
  void OnListLeave(IYxElement*, YxEventArgs&);
  void OnNormalBtn(IYxElement*, YxEventArgs&);

  IOrvLiveAdmin* m_pAdmin;
  std::unique_ptr<IChatMsgSource> m_source;
  ComPtr<CTimerSink> m_pSink;
  ComPtr<IYxWin> m_pWnd;
  HWND m_hWnd = 0;
  ComPtr<IYxButton> m_pShowBtn, m_pLockBtn;
  ComPtr<IYxFrame> m_pBottomFrame;
  ComPtr<IYxScrollView> m_pScrollView;
  ComPtr<IYxStackPanel> m_pStackPanel;
  ComPtr<IYxLabel> m_pOnline, m_pUpload, m_pF10;
  ComPtr<IYxWin> m_pMiniWnd;
  HWND m_hMiniWnd = 0;
  ComPtr<IYxButton> m_pNormalBtn;
  ComPtr<IYxRichText> m_pMiniStatic;
  std::vector<ComPtr<IYxRichText>> m_entries;

  bool m_bLocked = false;
  bool m_bListVisible = true;
  std::u16string m_szRoomID;
  bool m_bAutoScroll = true;
  bool m_bPointerOver = false;
  bool m_bOwnScroll = false;
  int64_t m_nLeftAt = 0;
  int m_nPopLevel = 0;
  bool m_bStarted = false;
  std::u16string m_szFaceFolder;
  std::function<int64_t()> m_clock;
  std::function<void(const std::u16string&, size_t)> m_onAppend;
  std::function<void(const std::u16string&, const std::u16string&)> m_onStatus;
  std::u16string m_szOnline, m_szUpload;

  DWORD m_nPid;
  std::shared_ptr<int> m_life = std::make_shared<int>(0);  // deferred work checks it
  HWND m_hLastForeground = 0;
  int m_nScreenW = 0, m_nScreenH = 0;
};
