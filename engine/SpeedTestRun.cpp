// The speed test's machinery: settings, the process-wide list and selection, the master and
// worker threads, the connection check, the single-server measurement and the grade.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include "base/log/AppLog.h"
#include "engine/AdminGlobals.h"
#include "engine/SpeedTest.h"
#include "platform/net/socket/socket.h"
#include "platform/win/debug.h"
#include "platform/win/module.h"
#include "platform/win/profile.h"
#include "platform/win/time.h"

namespace net = platform::net;

const char kSpeedTestHeader[kSpeedTestHeaderSize + 1] =
    "POST /cmd=1&ver=2.1.1 HTTP/1.1\r\nPragma: xUpTest\r\nContent-Type: text/octet\r\nContent-Length: 16000\r\n\r\n";
static_assert(sizeof(kSpeedTestHeader) == kSpeedTestHeaderSize + 1);

namespace {

// Built-in defaults, the same as the shipped Services.ini.
constexpr const char* kDefaultServers =
    "203.0.113.1;203.0.113.2;203.0.113.3;203.0.113.4;203.0.113.5;203.0.113.6;203.0.113.7;203.0.113.8;"
    "203.0.113.9;203.0.113.11;203.0.113.12;203.0.113.13;203.0.113.14;203.0.113.15;203.0.113.16;";
constexpr const char* kDefaultServer = "203.0.113.1";
constexpr int kSamplesPerTest = 3;
constexpr int kRoundsPerSample = 3;

DWORD NowMs() { return platform::GetTickCount(); }

// Address in network byte order; false for a text that is not dotted IPv4.
bool ParseAddress(const std::string& text, DWORD* addr) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  *addr = a.s_addr;
  return true;
}

// The request block: header and payload.
std::vector<char> MakeRequest() {
  std::vector<char> r(kSpeedTestBlockSize);
  std::memcpy(r.data(), kSpeedTestHeader, kSpeedTestHeaderSize);
  std::memcpy(r.data() + kSpeedTestHeaderSize, g_szSpeedTestPayload, kSpeedTestPayloadSize);
  return r;
}
static_assert(kSpeedTestHeaderSize + kSpeedTestPayloadSize == kSpeedTestBlockSize);

// One round: send the block, receive the reply; the rate in KB/s (0 for a failed round).
// `who` names the caller in its debug texts.
DWORD Round(SOCKET s, const std::vector<char>& request, const char* who) {
  char reply[kSpeedTestReplySize];
  int bytes = kSpeedTestBlockSize;
  DWORD t0 = NowMs();
  if (SendAll(s, kSpeedTestBlockSize, request.data()) != 0) {
    platform::DebugOutput("%s: send the test data fail.\n", who);
    bytes = 0;
  }
  int got = 0;
  if (RecvAll(s, kSpeedTestReplySize, reply, &got, FALSE) != 0 || got <= 0) {
    platform::DebugOutput("%s: recv the respone data fail.\n", who);
    bytes = 0;
  }
  return RoundRate(bytes, NowMs() - t0);
}

}  // namespace

std::vector<std::string> SplitServerList(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    size_t b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
    pos = end + 1;
  }
  return out;
}

SpeedTestSettings LoadSpeedTestSettings(const std::string& ini) {
  SpeedTestSettings s;
  s.servers = SplitServerList(platform::ProfileString(ini, "Upload", "Servers", kDefaultServers));
  if (s.servers.size() > kMaxUploadServers) s.servers.resize(kMaxUploadServers);
  s.server = platform::ProfileString(ini, "Upload", "Server", kDefaultServer);
  int port = platform::ProfileInt(ini, "Upload", "SpeedTestPort", 1864);
  if (port > 0 && port < 65536) s.speedTestPort = static_cast<WORD>(port);
  port = platform::ProfileInt(ini, "Upload", "CheckPort", 1865);
  if (port > 0 && port < 65536) s.checkPort = static_cast<WORD>(port);
  return s;
}

DWORD RoundRate(int bytes, DWORD elapsedMs) {
  if (bytes <= 0) return 0;
  if (elapsedMs == 0) elapsedMs = 3;
  return static_cast<DWORD>(bytes / 1024) * 1000u / elapsedMs;
}

int SelectFastest(const std::vector<DWORD>& speeds) {
  int best = -1;
  for (size_t i = 0; i < speeds.size(); ++i)
    if (best < 0 || speeds[i] > speeds[best]) best = static_cast<int>(i);
  return best;
}

DWORD GradeUploadDifference(float fDiff) {
  if (fDiff >= 1000.0f) return 10;
  if (fDiff >= 700.0f) return 9;
  if (fDiff >= 400.0f) return 8;
  if (fDiff >= 200.0f) return 7;
  if (fDiff >= 100.0f) return 6;
  if (fDiff >= 50.0f) return 5;
  if (fDiff >= 0.0f) return 4;
  if (fDiff >= -100.0f) return 3;
  if (fDiff >= -300.0f) return 2;
  return 1;
}

// ---- list and selection ----

CUploadServers::CUploadServers(SpeedTestSettings settings) { Reset(std::move(settings)); }

SpeedTestSettings CUploadServers::Settings() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_settings;
}

void CUploadServers::Reset(SpeedTestSettings settings) {
  std::lock_guard<std::mutex> g(m_lock);
  m_settings = std::move(settings);
  m_servers = m_settings.servers;
  if (m_servers.size() > kMaxUploadServers) m_servers.resize(kMaxUploadServers);
  m_server = m_settings.server;
  m_speed = 0;
}

void CUploadServers::SetList(std::vector<std::string> servers) {
  if (servers.size() > kMaxUploadServers) servers.resize(kMaxUploadServers);
  std::lock_guard<std::mutex> g(m_lock);
  m_servers = std::move(servers);
}

std::vector<std::string> CUploadServers::List() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_servers;
}

void CUploadServers::Select(const std::string& server, DWORD speed) {
  std::lock_guard<std::mutex> g(m_lock);
  m_server = server;
  m_speed = speed;
}

std::string CUploadServers::Server() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_server;
}

DWORD CUploadServers::Speed() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_speed;
}

void CUploadServers::SetSpeed(DWORD speed) {
  std::lock_guard<std::mutex> g(m_lock);
  m_speed = speed;
}

void CUploadServers::SetSpeedOf(const std::string& server, DWORD speed) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_server == server) m_speed = speed;
}

CUploadServers& UploadServers() {
  static CUploadServers servers(LoadSpeedTestSettings(platform::GetProgramFolder() + "Services.ini"));
  return servers;
}

// ---- interruption ----

void CSocketStopper::Stop() {
  std::lock_guard<std::mutex> g(m_lock);
  m_stop = true;
  for (SOCKET s : m_sockets) shutdown(s, SHUT_RDWR);
  m_cv.notify_all();
}

bool CSocketStopper::Register(SOCKET s) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_stop) return false;
  m_sockets.push_back(s);
  return true;
}

void CSocketStopper::Unregister(SOCKET s) {
  std::lock_guard<std::mutex> g(m_lock);
  std::erase(m_sockets, s);
}

bool CSocketStopper::Sleep(DWORD ms) {
  std::unique_lock<std::mutex> g(m_lock);
  return !m_cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_stop.load(); });
}

// ---- one test ----

struct CSpeedTestRun::Worker {
  int index = 0;
  std::string server;  // its own copy
  DWORD result = 0;
  std::atomic<bool> done{false};
  std::thread thread;
};

CSpeedTestRun::CSpeedTestRun(CUploadServers& state, const std::atomic<BOOL>* externalStop)
    : m_state(state), m_externalStop(externalStop), m_settings(state.Settings()), m_servers(state.List()) {}

CSpeedTestRun::~CSpeedTestRun() {
  Stop();
  if (m_master.joinable()) m_master.join();
}

void CSpeedTestRun::Start() {
  if (!m_master.joinable()) m_master = std::thread([this] { RunMaster(); });
}

bool CSpeedTestRun::WaitDone(int ms) {
  std::unique_lock<std::mutex> g(m_doneLock);
  if (ms < 0) {
    m_doneCv.wait(g, [&] { return m_done; });
    return true;
  }
  return m_doneCv.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_done; });
}

void CSpeedTestRun::Stop() {
  m_stop = true;
  m_doneCv.notify_all();
}

std::vector<DWORD> CSpeedTestRun::Results() const {
  std::vector<DWORD> r;
  for (auto& w : m_workers) r.push_back(w->done ? w->result : 0);
  return r;
}

void CSpeedTestRun::RunMaster() {
  static const char* kFunc = "COrvLiveAdmin::TestServerSpeedThread";
  ORV_LOG(LOG_TRACE, "%s Enter", kFunc);
  for (size_t i = 0; i < m_servers.size(); ++i) {
    auto w = std::make_unique<Worker>();
    w->index = static_cast<int>(i);
    w->server = m_servers[i];
    Worker* p = w.get();
    m_workers.push_back(std::move(w));
    p->thread = std::thread([this, p] { WorkerThread(p); });
  }

  bool stopped = false;
  std::vector<bool> joined(m_workers.size(), false);
  for (;;) {
    size_t left = 0;
    for (size_t i = 0; i < m_workers.size(); ++i) {
      Worker& w = *m_workers[i];
      if (!joined[i]) {
        if (w.done) {
          w.thread.join();
          joined[i] = true;
          platform::DebugOutput("SpeedTestThread[%d] has been exited.\n", static_cast<int>(i));
        } else {
          ++left;
        }
      }
      if (StopRequested()) {
        stopped = true;
        break;
      }
    }
    if (stopped || left == 0) break;
    std::unique_lock<std::mutex> g(m_doneLock);
    m_doneCv.wait_for(g, std::chrono::milliseconds(50), [&] { return StopRequested(); });
  }

  if (stopped) {
    m_stopper.Stop();  // ends every blocked connect wait, send and receive of the workers
    for (size_t i = 0; i < m_workers.size(); ++i) {
      if (joined[i]) continue;
      m_workers[i]->thread.join();
      platform::DebugOutput("Terminate SpeedTestThread[%d].\n", static_cast<int>(i));
    }
    platform::DebugOutput("TestServerSpeedThread exit.\n");
  } else {
    std::vector<DWORD> speeds;
    for (auto& w : m_workers) speeds.push_back(w->result);
    int best = SelectFastest(speeds);
    if (best >= 0)
      m_state.Select(m_workers[best]->server, speeds[best]);
    else
      m_state.SetSpeed(0);
    for (auto& w : m_workers)
      ORV_LOG(LOG_TRACE, "%s Server: %s, Speed:%d KB/s.", kFunc, w->server.c_str(), static_cast<int>(w->result));
    ORV_LOG(LOG_TRACE, "%s Select Upload Server: (%s), Speed: %d KB/s", kFunc, m_state.Server().c_str(),
            static_cast<int>(m_state.Speed()));
    ORV_LOG(LOG_TRACE, "%s Exit", kFunc);
  }
  std::lock_guard<std::mutex> g(m_doneLock);
  m_done = true;
  m_doneCv.notify_all();
}

void CSpeedTestRun::WorkerThread(Worker* w) {
  static const char* kFunc = "COrvLiveAdmin::UpdateUploadSpeedThread";
  const char* server = w->server.c_str();
  DWORD addr = 0;
  const bool valid = ParseAddress(w->server, &addr);
  SOCKET s = INVALID_SOCKET;
  auto connect = [&] {
    return valid && !m_stopper.Stopped() &&
           ConnectWithTimeout(&s, addr, m_settings.speedTestPort, kConnectAttemptsEngine) == 0;
  };
  bool connected = connect();
  if (!connected) {
    w->result = 0;
    connected = m_stopper.Sleep(m_settings.reconnectDelayMs) && connect();
  }
  if (!connected) {
    if (!m_stopper.Stopped()) {
      ORV_LOG(LOG_ERROR, "%s Connect %s server fail!", kFunc, server);
      platform::DebugOutput("Connect %s server fail!\n", server);
    }
    w->done = true;
    m_doneCv.notify_all();
    return;
  }
  net::SetRecvTimeout(s, m_settings.replyTimeoutMs);
  if (!m_stopper.Register(s)) {
    net::closesocket(s);
    w->done = true;
    m_doneCv.notify_all();
    return;
  }

  std::vector<char> request = MakeRequest();
  const DWORD start = NowMs();
  DWORD sum = 0, samplesSum = 0;
  int rounds = 0, samples = 0;
  while (!m_stopper.Stopped()) {
    sum += Round(s, request, server);
    if (++rounds % kRoundsPerSample == 0) {
      DWORD sample = sum / kRoundsPerSample;
      samplesSum += sample;
      ++samples;
      sum = 0;
      platform::DebugOutput("Server:%s, Speed = %d KB/s.\n", server, static_cast<int>(sample));
    }
    if (NowMs() - start > m_settings.timeLimitMs) {
      ORV_LOG(LOG_ERROR, "%s Speed test time out!. ( %s )!", kFunc, server);
      platform::DebugOutput("Speed test TimeOut! Server:%s \n", server);
      break;
    }
    if (!m_stopper.Sleep(5) || samples >= kSamplesPerTest) break;
  }
  w->result = samples ? samplesSum / samples : 0;
  platform::DebugOutput("%s:Total Average Speed = %d KB/s.\n", server, static_cast<int>(w->result));
  m_stopper.Unregister(s);
  net::closesocket(s);
  w->done = true;
  std::lock_guard<std::mutex> g(m_doneLock);
  m_doneCv.notify_all();
}

// ---- single checks ----

int CheckServerConnection(const CUploadServers& state, const std::string& server) {
  static const char* kFunc = "COrvLiveAdmin::CheckServerConnection";
  if (server.empty()) return -7;
  DWORD addr = 0;
  SOCKET s = INVALID_SOCKET;
  if (!ParseAddress(server, &addr) || ConnectWithTimeout(&s, addr, state.Settings().checkPort) != 0) {
    ORV_LOG(LOG_ERROR, "%s Connect server fail.", kFunc);
    return -11;
  }
  net::closesocket(s);
  ORV_LOG(LOG_ERROR, "%s Connect server(%s) OK.", kFunc, server.c_str());
  return 0;
}

int CalculateServerUploadSpeed(DWORD* pdwSpeed, const std::string& server, const CUploadServers& state,
                               CSocketStopper* stopper) {
  if (!pdwSpeed || server.empty()) return -7;
  SpeedTestSettings settings = state.Settings();
  DWORD addr = 0;
  SOCKET s = INVALID_SOCKET;
  if (!ParseAddress(server, &addr) || ConnectWithTimeout(&s, addr, settings.speedTestPort) != 0) {
    *pdwSpeed = 0;
    ORV_LOG(LOG_ERROR, "%s Connect server fail. dwStatus = %d", "COrvLiveAdmin::CalculateServerUploadSpeed", 0);
    return -11;
  }
  net::SetRecvTimeout(s, settings.replyTimeoutMs);
  bool registered = stopper && stopper->Register(s);
  std::vector<char> request = MakeRequest();
  DWORD sum = 0;
  for (int i = 0; i < kRoundsPerSample && !(stopper && stopper->Stopped()); ++i)
    sum += Round(s, request, "CalculateServerUploadSpeed");
  *pdwSpeed = sum / kRoundsPerSample;
  if (registered) stopper->Unregister(s);
  net::closesocket(s);
  return 0;
}

int GradeCurrentUpload(DWORD* pdwStatus, CUploadServers& state, EncoderRates (*readEncoder)(void*), void* context,
                       CSocketStopper* stopper) {
  static const char* kFunc = "COrvLiveAdmin::GetCurUploadStatus";
  const std::string server = state.Server();
  if (server.empty()) {
    *pdwStatus = 0;
    ORV_LOG(LOG_ERROR, "%s Upload Server not initialized, dwStatus = %d.", kFunc, 0);
    return -13;
  }
  if (state.Speed() == 0) {
    DWORD speed = 0;
    int r = CalculateServerUploadSpeed(&speed, server, state, stopper);
    if (r < 0) {
      *pdwStatus = 0;
      ORV_LOG(LOG_ERROR, "%s CalculateServerUploadSpeed fail!, dwStatus = %d.", kFunc, r);
      return r;
    }
    state.SetSpeedOf(server, speed);
  }
  const EncoderRates rates = readEncoder(context);
  if (!(rates.nUploadSpeed > 1.0f)) {
    *pdwStatus = 0;
    return -11;
  }
  const float fTotal = (rates.fVideoKbps + rates.fAudioKbps) * 0.125f;
  const float fUpload = static_cast<float>(state.Speed());
  const float fDiff = fUpload - fTotal;
  *pdwStatus = GradeUploadDifference(fDiff);
  platform::DebugOutput(
      "GetCurUploadStatus dwStatus = %d,fVideoBitrate = %f, fAudioBitrate = %f, fTotalBitrate = %f,  fUploadSpeed = %f, "
      "fDiff = %f",
      static_cast<int>(*pdwStatus), rates.fVideoKbps, rates.fAudioKbps, fTotal, fUpload, fDiff);
  return 0;
}
