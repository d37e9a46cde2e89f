#include "encoder/outlet/StreamDecoder.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <thread>

#include "base/socket/SocketHelpers.h"
#include "encoder/common/CodecSetting.h"
#include "encoder/outlet/OutletLog.h"

namespace {
constexpr uint32_t kTrace = 40;
constexpr uint32_t kError = 20;
using Clock = std::chrono::steady_clock;
}  // namespace

// ---- CFileStream

CFileStream::CFileStream(CModuleLog* log, int idleMs) : m_pLog(log), m_nIdleMs(idleMs) {}

CFileStream::~CFileStream() { Close(); }

int CFileStream::Open(const char* url) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_pFile || !url) return -1;
  m_pFile = fopen(url, "rb");
  if (!m_pFile) {
    if (m_pLog) m_pLog->Write(kError, "%s: Open %s Failed\r\n", "CFileStream::Open", url);
    return -1;
  }
  m_bClosed = false;
  return 0;
}

int CFileStream::Read(int size, void* buffer, int* got) {
  if (got) *got = 0;
  if (size <= 0 || !buffer) return 0;
  char* p = static_cast<char*>(buffer);
  int done = 0;
  auto lastData = Clock::now();
  while (done < size && !m_bClosed) {
    size_t r = 0;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (!m_pFile) break;
      r = fread(p + done, 1, size_t(size - done), m_pFile);
      if (r == 0) clearerr(m_pFile);  // the file may grow: read again later
    }
    if (r > 0) {
      done += int(r);
      lastData = Clock::now();
      continue;
    }
    if (Clock::now() - lastData >= std::chrono::milliseconds(m_nIdleMs)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (got) *got = done;
  return 0;
}

int CFileStream::Seek(int64_t offset, int whence, int64_t* result) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (whence == kSeekSizeQuery) {
    if (result) *result = INT64_MAX;
    return 0;
  }
  if (!m_pFile) return 0;
  int ret = fseeko(m_pFile, offset, whence);
  if (result) *result = ret;
  return 0;
}

int CFileStream::Close() {
  m_bClosed = true;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_pFile) fclose(m_pFile);
  m_pFile = nullptr;
  return 0;
}

// ---- CTCPStream

CTCPStream::CTCPStream(CModuleLog* log) : m_pLog(log) {
  CStreamSetting setting;
  setting.Load(OutletSettingFile(), OutletFolder(), nullptr);
  m_szServerIP = setting.m_szMmsServerIP;
  m_nServerPort = uint16_t(setting.m_nMmsServerPort);
  if (m_pLog) m_pLog->Write(kTrace, "%s: Server[%s:%u]\r\n", "CTCPStream", m_szServerIP.c_str(), m_nServerPort);
}

CTCPStream::CTCPStream(const std::string& serverIp, int serverPort, CModuleLog* log)
    : m_pLog(log), m_szServerIP(serverIp), m_nServerPort(uint16_t(serverPort)) {
  if (m_pLog) m_pLog->Write(kTrace, "%s: Server[%s:%u]\r\n", "CTCPStream", m_szServerIP.c_str(), m_nServerPort);
}

CTCPStream::~CTCPStream() {
  int fd = m_nSocket.exchange(-1);
  if (fd != INVALID_SOCKET) platform::net::closesocket(fd);
}

int CTCPStream::Open(const char* url) {
  static const char* kFn = "CTCPStream::Open";
  if (!url) return -1;
  if (m_pLog) m_pLog->Write(kTrace, "%s: %s\r\n", kFn, url);
  size_t len = strlen(url);
  if (len >= 260) {
    if (m_pLog) m_pLog->Write(kError, "%s: %s Too Long.\r\n", kFn, url);
    return -1;
  }
  if (m_nSocket >= 0) return -1;
  in_addr addr{};
  bool valid = inet_pton(AF_INET, m_szServerIP.c_str(), &addr) == 1;
  uint32_t addrNet = valid ? addr.s_addr : INADDR_NONE;
  SOCKET fd = INVALID_SOCKET;
  int ret = valid ? ConnectWithTimeout(&fd, addrNet, m_nServerPort, kConnectAttemptsOutlet) : E_INVALIDARG;
  if (ret != 0) {
    // the address as its 32-bit value in network byte order
    if (m_pLog)
      m_pLog->Write(kError, "%s: Connect2Server [%d:%u] failed,nRet = %d\r\n", kFn, int(addrNet), m_nServerPort, ret);
    return -1;
  }
  platform::net::SetRecvTimeout(fd, kRecvTimeoutMs);
  m_nSocket = fd;
  m_bClosed = false;
  uint8_t request[6 + 260];
  uint32_t n = uint32_t(len + 1);
  request[0] = 100;
  request[1] = 6;
  memcpy(request + 2, &n, 4);  // little-endian
  memcpy(request + 6, url, n);
  ret = SendAll(fd, int(6 + n), reinterpret_cast<const char*>(request), nullptr);
  if (ret != 0) {
    if (m_pLog) m_pLog->Write(kError, "%s: Send Req Failed,nRet = %d\r\n", kFn, ret);
    return -1;
  }
  uint8_t reply[6];
  ret = RecvAll(fd, 6, reinterpret_cast<char*>(reply), nullptr, TRUE);
  if (ret != 0) {
    if (m_pLog) m_pLog->Write(kError, "%s: Recv Resp Failed,nRet = %d\r\n", kFn, ret);
    return -1;
  }
  int32_t code;
  memcpy(&code, reply + 2, 4);
  if (reply[0] != 200 || code != 0) {
    if (m_pLog) m_pLog->Write(kError, "%s: Resp Invalid,Type[%d],Code[%d]\r\n", kFn, reply[0], code);
    return -1;
  }
  return 0;
}

int CTCPStream::Read(int size, void* buffer, int* got) {
  if (got) *got = 0;
  auto start = Clock::now();
  int n = 0;
  int ret = m_bClosed ? E_FAIL : RecvAll(m_nSocket, size, static_cast<char*>(buffer), &n, FALSE);
  if (ret != 0) {
    if (m_pLog) m_pLog->Write(kError, "%s: Recv HT Data Failed,nRet = %d\r\n", "CTCPStream::Read", ret);
    return -1;
  }
  if (got) *got = n;
  if (m_pLog) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    m_pLog->Write(kTrace, "%s: Recv Data size = %d   | elapsed time %d ms\r\n", "CTCPStream::Read", n, int(ms));
  }
  return 0;
}

int CTCPStream::Seek(int64_t offset, int whence, int64_t* result) {
  if (whence == kSeekSizeQuery && result) *result = INT64_MAX;
  return 0;
}

int CTCPStream::Close() {
  m_bClosed = true;
  int fd = m_nSocket.load();
  if (fd >= 0) shutdown(fd, SHUT_RDWR);  // wakes a read in another thread; closed by the destructor
  return 0;
}

// ---- CStreamDecoder

CStreamDecoder::CStreamDecoder(CModuleLog* log) : m_pLog(log) {}

CStreamDecoder::~CStreamDecoder() = default;

int CStreamDecoder::Open(const char* url) {
  if (!url) return -1;
  struct stat st;
  bool file = stat(url, &st) == 0 && S_ISREG(st.st_mode);
  if (file)
    m_pInner.reset(new (std::nothrow) CFileStream(m_pLog));
  else
    m_pInner.reset(new (std::nothrow) CTCPStream(m_pLog));
  if (!m_pInner) return E_OUTOFMEMORY;
  return m_pInner->Open(url);
}

int CStreamDecoder::Read(int size, void* buffer, int* got) { return m_pInner ? m_pInner->Read(size, buffer, got) : 0; }

int CStreamDecoder::Seek(int64_t offset, int whence, int64_t* result) {
  return m_pInner ? m_pInner->Seek(offset, whence, result) : 0;
}

int CStreamDecoder::Close() { return m_pInner ? m_pInner->Close() : 0; }
