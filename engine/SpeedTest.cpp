// Upload-server list, speed test and upload status.
#include "engine/SpeedTest.h"

#include "base/log/AppLog.h"
#include "base/records/EncoderBlocks.h"
#include "base/shm/SharedMemory.h"
#include "engine/OrvLiveAdmin.h"
#include "platform/win/text.h"

namespace {

// Counts a caller inside a speed-test operation for the destructor.
class CallerScope {
 public:
  explicit CallerScope(CSpeedTestControl& c) : m_c(c) {
    std::lock_guard<std::mutex> g(m_c.lock);
    ++m_c.callers;
  }
  ~CallerScope() {
    std::lock_guard<std::mutex> g(m_c.lock);
    if (--m_c.callers == 0) m_c.idle.notify_all();
  }

 private:
  CSpeedTestControl& m_c;
};

}  // namespace

int COrvLiveAdmin::InitUploadServerList(const WCHAR szServerList[][kServerNameChars], int nCount) {
  static const char* kFunc = "COrvLiveAdmin::InitUploadServerList";
  ORV_LOG(LOG_TRACE, "%s nCount = %d", kFunc, nCount);
  if (nCount < 1 || !szServerList) {
    ORV_LOG(LOG_ERROR, "%s invalid parameter.", kFunc);
    return ORVADMIN_E_INVALIDARG;
  }
  // The list holds 30 entries; the rest of a longer list is left out.
  if (nCount > kMaxUploadServers) nCount = kMaxUploadServers;
  std::vector<std::string> servers;
  for (int i = 0; i < nCount; ++i) {
    servers.push_back(
        platform::Utf16ToUtf8(std::u16string_view(szServerList[i], platform::WStrLen(szServerList[i], kServerNameChars - 1))));
    ORV_LOG(LOG_TRACE, "%s szServerList[%d] = %s.", kFunc, i, servers.back().c_str());
  }
  UploadServers().SetList(std::move(servers));
  return ORVADMIN_OK;
}

int COrvLiveAdmin::TestServerSpeed(SERVERSPEEDINFO* pInfo, BOOL bWait) {
  if (!pInfo) return ORVADMIN_E_INVALIDARG;
  CallerScope caller(m_SpeedTest);
  std::shared_ptr<CSpeedTestRun> run;
  {
    std::lock_guard<std::mutex> g(m_SpeedTest.lock);
    if (!m_hSpeedTestThread.joinable() && !m_bStopSpeedTest) {
      run = std::make_shared<CSpeedTestRun>(UploadServers(), &m_bStopSpeedTest);
      m_SpeedTest.run = run;
      m_hSpeedTestThread = std::thread([run] { run->RunMaster(); });
    }
    run = m_SpeedTest.run;
  }
  if (run) {
    if (!run->WaitDone(bWait ? -1 : 50)) return ORVADMIN_SPEEDTEST_RUNNING;
    std::lock_guard<std::mutex> g(m_SpeedTest.lock);
    if (m_SpeedTest.run == run && m_hSpeedTestThread.joinable()) {
      m_hSpeedTestThread.join();
      m_SpeedTest.run.reset();
    }
  }
  SERVERSPEEDINFO info{};
  platform::WStrCopy(info.szServerIP, 30, platform::Utf8ToUtf16(UploadServers().Server().substr(0, 29)));
  info.dwSpeed = UploadServers().Speed();
  *pInfo = info;
  m_ServerSpeedInfo = info;
  return info.dwSpeed > 0 ? ORVADMIN_OK : ORVADMIN_E_NETWORK;
}

int COrvLiveAdmin::GetCurUploadStatus(DWORD* pdwStatus) {
  if (!pdwStatus || !m_pSmInfoParam || !m_pSmInfoParamMem) return ORVADMIN_E_INVALIDARG;
  CallerScope caller(m_SpeedTest);
  auto read = [](void* self) {
    auto* p = static_cast<COrvLiveAdmin*>(self);
    // A dead encoder uploads nothing, whatever speed it wrote last.
    if (!p->EncoderRunning()) return EncoderRates{0.0f, 0.0f, 0.0f};
    p->m_pSmInfoParamMem->Lock();
    EncoderRates r{p->m_pSmInfoParam->nUploadSpeed, p->m_pSmInfoParam->fVideoKbps, p->m_pSmInfoParam->fAudioKbps};
    p->m_pSmInfoParamMem->Unlock();
    return r;
  };
  return GradeCurrentUpload(pdwStatus, UploadServers(), read, this, &m_SpeedTest.stopper);
}

void COrvLiveAdmin::StopSpeedTest() {
  m_bStopSpeedTest = TRUE;
  m_SpeedTest.stopper.Stop();
  std::unique_lock<std::mutex> g(m_SpeedTest.lock);
  if (m_SpeedTest.run) m_SpeedTest.run->Stop();
  if (m_hSpeedTestThread.joinable()) m_hSpeedTestThread.join();
  m_SpeedTest.run.reset();
  // Callers still inside return promptly now that everything they wait for has stopped.
  m_SpeedTest.idle.wait(g, [&] { return m_SpeedTest.callers == 0; });
}
