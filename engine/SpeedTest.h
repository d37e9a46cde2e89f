// Upload-server speed test: the process-wide server list and selection, one test run (a
// master thread and one worker per server), the connection check, the single-server
// measurement and the upload grade.
#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/socket/SocketHelpers.h"
#include "platform/win/types.h"

constexpr int kMaxUploadServers = 30;
constexpr int kSpeedTestHeaderSize = 100;
constexpr int kSpeedTestBlockSize = 16100;  // header + 16,000 bytes of payload
constexpr int kSpeedTestReplySize = 512;
extern const char kSpeedTestHeader[kSpeedTestHeaderSize + 1];

// [Upload] of Services.ini; tests give their own addresses and ports.
struct SpeedTestSettings {
  std::vector<std::string> servers;  // the built-in list until the main program sends one
  std::string server;                // the default selection
  WORD speedTestPort = 1864;
  WORD checkPort = 1865;
  DWORD replyTimeoutMs = 3000;  // bound on each wait for a server's reply
  DWORD timeLimitMs = 20000;    // a worker's rounds stop after this
  DWORD reconnectDelayMs = 100;
};

// The settings of a Services.ini file (built-in defaults for what it lacks).
SpeedTestSettings LoadSpeedTestSettings(const std::string& servicesIni);
// Addresses of a ';'-separated list, empty items dropped.
std::vector<std::string> SplitServerList(const std::string& text);

// The list, the selected server and its measured speed. Every access holds the lock.
class CUploadServers {
 public:
  explicit CUploadServers(SpeedTestSettings settings);

  SpeedTestSettings Settings() const;
  // Replaces the settings, the list and the selection (tests).
  void Reset(SpeedTestSettings settings);

  void SetList(std::vector<std::string> servers);  // cut to 30
  std::vector<std::string> List() const;
  void Select(const std::string& server, DWORD speed);
  std::string Server() const;
  DWORD Speed() const;
  void SetSpeed(DWORD speed);
  // Sets the speed only while `server` is still the selection.
  void SetSpeedOf(const std::string& server, DWORD speed);

 private:
  mutable std::mutex m_lock;
  SpeedTestSettings m_settings;
  std::vector<std::string> m_servers;
  std::string m_server;
  DWORD m_speed = 0;
};

// The library's one instance, from Services.ini in the program folder.
CUploadServers& UploadServers();

// Stops blocking socket calls of other threads: a registered socket is shut down when the
// stop comes, which ends its send or receive at once.
class CSocketStopper {
 public:
  bool Stopped() const { return m_stop.load(); }
  void Stop();
  // False (nothing registered) when the stop has come already.
  bool Register(SOCKET s);
  void Unregister(SOCKET s);
  // Sleeps up to ms; false when the stop came.
  bool Sleep(DWORD ms);

 private:
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<SOCKET> m_sockets;
};

// Rate in KB/s of one round: (bytes / 1024) * 1000 / ms, 0 ms counted as 3.
DWORD RoundRate(int bytes, DWORD elapsedMs);

// Index of the largest speed, the first in list order on a tie (all 0: the first); -1 for none.
int SelectFastest(const std::vector<DWORD>& speeds);

// Grade 1 to 10 of the headroom (KB/s) between the upload speed and the stream's bit rate.
DWORD GradeUploadDifference(float fDiff);

// One speed test over a copy of the list. RunMaster() (on the caller's thread, or on a
// thread of its own through Start()) starts one worker per server, waits for them, selects
// the fastest and publishes it in `state`. It ends early, selecting nothing, at Stop() or
// when *externalStop becomes true.
class CSpeedTestRun {
 public:
  explicit CSpeedTestRun(CUploadServers& state, const std::atomic<BOOL>* externalStop = nullptr);
  ~CSpeedTestRun();  // stops and joins a thread of Start()
  CSpeedTestRun(const CSpeedTestRun&) = delete;
  CSpeedTestRun& operator=(const CSpeedTestRun&) = delete;

  void RunMaster();
  void Start();
  // Waits up to ms (negative: without limit) for the master to end; true when it has.
  bool WaitDone(int ms);
  // Asks the master and the workers to end now; returns at once.
  void Stop();
  // Per-server results, index for index with the list copied at the start.
  std::vector<DWORD> Results() const;
  std::vector<std::string> Servers() const { return m_servers; }

 private:
  struct Worker;
  bool StopRequested() const { return m_stop || (m_externalStop && *m_externalStop); }
  void WorkerThread(Worker* w);

  CUploadServers& m_state;
  const std::atomic<BOOL>* m_externalStop;
  SpeedTestSettings m_settings;
  std::vector<std::string> m_servers;
  std::vector<std::unique_ptr<Worker>> m_workers;
  std::atomic<bool> m_stop{false};
  CSocketStopper m_stopper;
  std::mutex m_doneLock;
  std::condition_variable m_doneCv;
  bool m_done = false;
  std::thread m_master;
};

// 0 when a TCP connection to the check port of `server` succeeds; -11 when it fails; -7 for
// an empty address.
int CheckServerConnection(const CUploadServers& state, const std::string& server);

// Three rounds against one server's speed-test port: 0 and the speed; -11 (speed 0) when the
// connection fails; -7 for an empty address or no out place. `stopper` (may be null) ends it early.
int CalculateServerUploadSpeed(DWORD* pdwSpeed, const std::string& server, const CUploadServers& state,
                               CSocketStopper* stopper = nullptr);

// What the encoder reports in its run-time block.
struct EncoderRates {
  float nUploadSpeed;  // KB/s; not above 1.0 while nothing is uploaded
  float fVideoKbps;
  float fAudioKbps;
};

// The upload grade of the selected server against the stream: measures the selected server
// first when its speed is 0 (publishing the result), then grades. 0 and the grade; -13 no
// selected server; -11 no upload running; the measurement's failure. `readEncoder` is called
// once, after the measurement.
int GradeCurrentUpload(DWORD* pdwStatus, CUploadServers& state, EncoderRates (*readEncoder)(void*), void* context,
                       CSocketStopper* stopper = nullptr);

// The engine object's hold on its speed test: the run its thread executes, the callers inside
// its speed-test operations (the destructor waits for them) and the stop of the status
// call's measurement.
struct CSpeedTestControl {
  std::mutex lock;
  std::condition_variable idle;
  int callers = 0;
  std::shared_ptr<CSpeedTestRun> run;
  CSocketStopper stopper;
};
