#include "encoder/outlet/StreamEncoder.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "encoder/outlet/OutletLog.h"
#include "platform/win/text.h"
#include "platform/win/time.h"

namespace {

constexpr uint32_t kTrace = 40;
constexpr uint32_t kError = 20;
constexpr uint32_t kDetail = 50;  // the debug output: below the log's threshold

bool IsFlvFileHeader(const uint8_t* p, size_t n) {
  return n > 8 && p[0] == 'F' && p[1] == 'L' && p[2] == 'V' && p[3] == 1 && p[5] == 0 && p[6] == 0 && p[7] == 0 &&
         p[8] == 9;
}

uint32_t Be24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | Be24(p + 1); }

}  // namespace

CStreamEncoder::CStreamEncoder() : CStreamEncoder(CStreamSetting(), &OutletLog()) {
  CStreamSetting::Load(OutletSettingFile(), OutletFolder(), m_pLog);
}

CStreamEncoder::CStreamEncoder(const CStreamSetting& setting, CModuleLog* log, OutletServers servers)
    : CStreamSetting(setting),
      m_pLog(log),
      m_servers(servers),
      m_pAggregate(new uint8_t[kAggregateSize]),
      m_pHeader(new uint8_t[kHeaderSize]),
      m_pCache(new uint8_t[kCacheSize]) {
  if (m_nPackageSize > kMaxPackageSize) m_nPackageSize = kMaxPackageSize;
}

CStreamEncoder::~CStreamEncoder() {
  CloseSaveFile();
  ReleaseServers();
}

void CStreamEncoder::Debug(const char* format, ...) {
  if (!m_pLog) return;
  va_list args;
  va_start(args, format);
  m_pLog->WriteV(kDetail, format, args);
  va_end(args);
}

void CStreamEncoder::ReleaseServers() {
  if (m_pPush) m_pPush->Release();
  if (m_pPull) m_pPull->Release();
  m_pPush = m_pPull = nullptr;
}

void CStreamEncoder::CloseSaveFile() {
  if (m_pSaveFile) fclose(m_pSaveFile);
  m_pSaveFile = nullptr;
}

int CStreamEncoder::Open(const char* url) {
  if (m_pLog) m_pLog->Write(kTrace, "%s: %s\r\n", "CStreamEncoder::Open", url ? url : "");
  ReleaseServers();
  CloseSaveFile();
  if (m_bEnablePush && m_servers.push && m_servers.push(&m_pPush) == 0 && m_pPush) {
    int ret = m_pPush->Init(&m_nPushServerPort, m_szPushServerIP.c_str(), FLOWPIPE_KIND_PUSH, m_nProgramID);
    if (ret != 0 && m_pLog)
      m_pLog->Write(kError, "%s: Http Push Server Init Failed: nRet = %d\r\n", "CStreamEncoder::Open", ret);
    m_nPushResult = ret;
  }
  if (m_bEnablePull && m_servers.pull && m_servers.pull(&m_pPull) == 0 && m_pPull) {
    int ret = m_pPull->Init(&m_nPullServerPort, m_szPullServerIP.c_str(), FLOWPIPE_KIND_PULL, m_nProgramID);
    if (ret != 0 && m_pLog)
      m_pLog->Write(kError, "%s: Http Pull Server Init Failed: nRet = %d\r\n", "CStreamEncoder::Open", ret);
    m_nPullResult = ret;
  }
  m_szSaveFile.clear();
  if (!m_szSavePath.empty()) {
    SYSTEMTIME st;
    platform::GetLocalTime(&st);
    std::string folder = platform::Utf16ToUtf8(m_szSavePath);
    char name[600];
    snprintf(name, sizeof(name), "%s%.4d-%.2d-%.2d-%.2d-%.2d-%.2d", folder.c_str(), st.wYear, st.wMonth, st.wDay,
             st.wHour, st.wMinute, st.wSecond);
    // never overwrite an earlier copy made in the same second
    for (int i = 0; i < 100 && !m_pSaveFile; ++i) {
      std::string path = std::string(name) + (i ? "-" + std::to_string(i) : std::string()) + ".flv";
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd >= 0) {
        m_pSaveFile = fdopen(fd, "wb");
        if (!m_pSaveFile) close(fd);
        else m_szSaveFile = path;
      }
      break;
    }
    if (!m_pSaveFile && m_pLog)
      m_pLog->Write(kError, "%s: Create Save video File Failed!\r\n", "CStreamEncoder::Open");
  }
  m_nPackets = 0;
  m_nBytes = 0;
  m_nHeader = m_nAggregate = 0;
  m_bHeaderSent = false;
  m_nCacheBegin = m_nCacheEnd = 0;
  m_llEnd = m_llPos = 0;
  m_bFileAtEnd = true;
  return 0;
}

int CStreamEncoder::Write(int size, const void* data, int* put) {
  if (put) *put = 0;
  if (size <= 0 || !data) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t n = size_t(size);
  if (m_llPos < m_llEnd) {
    // The muxer went back (its trailer patches the header): rewrite what it covers.
    size_t back = size_t(std::min<int64_t>(m_llEnd - m_llPos, int64_t(n)));
    Rewrite(p, back);
    p += back;
    n -= back;
    if (n == 0) {
      if (put) *put = size;
      return 0;
    }
  }
  if (n > 0) {
    int ret = TakeChunk(p, n);
    if (ret != 0) return ret;
  }
  if (put) *put = size;
  return 0;
}

int CStreamEncoder::TakeChunk(const uint8_t* data, size_t size) {
  size_t fill = m_nCacheEnd - m_nCacheBegin;
  if (fill + size > kCacheSize) {
    Debug("Flv mux cache buffer overflow!\n");
    if (m_pLog) m_pLog->Write(kError, "%s: Flv mux cache buffer overflow!\r\n", "CStreamEncoder::Write");
    return -3;
  }
  if (size < 14) Debug("nMuxSize < 14. nMuxSize = %u.\n", unsigned(size));
  if (m_nCacheEnd + size > kCacheSize) {
    memmove(m_pCache.get(), m_pCache.get() + m_nCacheBegin, fill);
    m_nCacheBegin = 0;
    m_nCacheEnd = fill;
  }
  memcpy(m_pCache.get() + m_nCacheEnd, data, size);
  m_nCacheEnd += size;
  m_llEnd += int64_t(size);
  m_llPos = m_llEnd;
  // Send every whole tag; keep the rest.
  while (m_nCacheEnd - m_nCacheBegin >= 11) {
    const uint8_t* tag = m_pCache.get() + m_nCacheBegin;
    size_t avail = m_nCacheEnd - m_nCacheBegin;
    if (tag[0] == 'F' && tag[1] == 'L' && tag[2] == 'V') {  // no tag type starts so
      if (avail < 13) break;
      if (IsFlvFileHeader(tag, avail)) {
        // the file header and the first previous-tag size
        Debug("Send Flv header. Header Size: nMuxSize = %u.\n", 13u);
        SendPacket(tag, 13);
        m_nCacheBegin += 13;
        continue;
      }
    }
    size_t expected = size_t(Be24(tag + 1)) + 15;
    if (expected > kCacheSize) {
      // cannot ever be whole: drop what is cached
      if (m_pLog)
        m_pLog->Write(kError, "%s: Flv mux cache buffer overflow! tag size %u\r\n", "CStreamEncoder::Write",
                      unsigned(expected));
      m_nCacheBegin = m_nCacheEnd = 0;
      return -3;
    }
    if (avail < expected) {
      Debug("Continute to cache mux data.\n");
      break;
    }
    uint32_t trailing = Be32(tag + expected - 4);
    if (trailing != expected - 4)
      Debug("Flv tag size mismatch: announced %u, previous tag size %u.\n", unsigned(expected - 4), trailing);
    SendPacket(tag, expected);
    m_nCacheBegin += expected;
  }
  if (m_nCacheBegin == m_nCacheEnd) m_nCacheBegin = m_nCacheEnd = 0;
  return 0;
}

void CStreamEncoder::Rewrite(const uint8_t* data, size_t size) {
  // bytes already in the save file, then bytes still in the cache
  int64_t inFile = m_llEnd - int64_t(m_nCacheEnd - m_nCacheBegin);
  int64_t pos = m_llPos;
  if (pos < inFile && m_pSaveFile) {
    size_t k = size_t(std::min<int64_t>(inFile - pos, int64_t(size)));
    if (fseek(m_pSaveFile, pos, SEEK_SET) == 0) {
      fwrite(data, 1, k, m_pSaveFile);
      fflush(m_pSaveFile);
    }
    m_bFileAtEnd = false;
  }
  for (size_t i = 0; i < size; ++i) {
    int64_t at = pos + int64_t(i);
    if (at >= inFile) m_pCache[m_nCacheBegin + size_t(at - inFile)] = data[i];
  }
  m_llPos += int64_t(size);
}

void CStreamEncoder::SendPacket(const uint8_t* data, size_t size) {
  if (size == 0) return;
  if (m_pLog) m_pLog->Write(kTrace, "%s: %u\r\n", "CStreamEncoder::SendPacket", unsigned(size));
  if (m_pSaveFile) {
    if (!m_bFileAtEnd) {
      fseek(m_pSaveFile, 0, SEEK_END);
      m_bFileAtEnd = true;
    }
    fwrite(data, 1, size, m_pSaveFile);
    fflush(m_pSaveFile);
  }
  if (!m_pPush && !m_pPull) return;
  ++m_nPackets;
  m_nBytes += size;
  if (m_nPackets <= uint64_t(std::max(m_nHeaderNumber, 0))) {
    if (m_nHeader + size <= kHeaderSize) {
      memcpy(m_pHeader.get() + m_nHeader, data, size);
      m_nHeader += size;
    }
    if (m_nPackets == uint64_t(m_nHeaderNumber)) SendHeaderToServers();
    return;
  }
  size_t limit = size_t(std::max(m_nPackageSize, 1));
  if (size > limit) {
    FlushAggregate();
    SendDataToServers(data, size);
    return;
  }
  if (m_nAggregate + size > limit) FlushAggregate();
  memcpy(m_pAggregate.get() + m_nAggregate, data, size);
  m_nAggregate += size;
}

void CStreamEncoder::SendHeaderToServers() {
  if (m_bHeaderSent || m_nHeader == 0) return;
  m_bHeaderSent = true;
  if (m_pPush) {
    if (m_pLog) m_pLog->Write(kTrace, "%s: Push Server SendHeader: %u\r\n", "CStreamEncoder", unsigned(m_nHeader));
    m_pPush->SendHeader(m_szStream, m_pHeader.get(), int(m_nHeader), 0);
  }
  if (m_pPull) {
    if (m_pLog) m_pLog->Write(kTrace, "%s: Pull Server SendHeader: %u\r\n", "CStreamEncoder", unsigned(m_nHeader));
    m_pPull->SendHeader(m_szStream, m_pHeader.get(), int(m_nHeader), 0);
  }
}

void CStreamEncoder::SendDataToServers(const uint8_t* data, size_t size) {
  auto send = [&](IHTTPServer* server, const char* name, int* last) {
    if (!server) return;
    if (m_pLog) m_pLog->Write(kTrace, "%s: %s SendData: %u\r\n", "CStreamEncoder", name, unsigned(size));
    int ret = server->SendData(m_szStream, data, int(size));
    // a change of the server's state is logged once, not for every aggregate
    if (ret != *last && m_pLog) {
      if (ret != 0)
        m_pLog->Write(kError, "%s: %s SendData Failed: nRet = %d\r\n", "CStreamEncoder", name, ret);
      else
        m_pLog->Write(kTrace, "%s: %s SendData Resumed\r\n", "CStreamEncoder", name);
    }
    *last = ret;
  };
  send(m_pPush, "Push", &m_nPushResult);
  send(m_pPull, "Pull", &m_nPullResult);
}

void CStreamEncoder::FlushAggregate() {
  if (m_nAggregate == 0) return;
  SendDataToServers(m_pAggregate.get(), m_nAggregate);
  m_nAggregate = 0;
}

int CStreamEncoder::Seek(int64_t offset, int whence, int64_t* result) {
  if (m_pLog) m_pLog->Write(kTrace, "%s: llOffest=%u,whence=%d\r\n", "CStreamEncoder::Seek", unsigned(offset), whence);
  int64_t target = -1;
  if (whence == SEEK_SET) target = offset;
  else if (whence == SEEK_CUR) target = m_llPos + offset;
  else if (whence == SEEK_END) target = m_llEnd + offset;
  if (target >= 0 && target <= m_llEnd) m_llPos = target;
  if (m_pSaveFile) {
    int ret = -1;
    if (target >= 0 && target <= m_llEnd) {
      int64_t inFile = m_llEnd - int64_t(m_nCacheEnd - m_nCacheBegin);
      ret = fseek(m_pSaveFile, std::min(target, inFile), SEEK_SET);
      m_bFileAtEnd = false;
    }
    if (result) *result = ret;
  }
  return 0;
}

int CStreamEncoder::Close() {
  // What is still whole goes out: the aggregate, and a header shorter than HeaderNumber.
  if (m_pPush || m_pPull) {
    if (!m_bHeaderSent) SendHeaderToServers();
    FlushAggregate();
  }
  size_t rest = m_nCacheEnd - m_nCacheBegin;
  if (rest > 0 && m_pLog)
    m_pLog->Write(kError, "%s: %u bytes of an incomplete last tag dropped\r\n", "CStreamEncoder::Close",
                  unsigned(rest));
  m_nCacheBegin = m_nCacheEnd = 0;
  CloseSaveFile();
  return 0;
}

int CStreamEncoder::SetSavePath(const char16_t* folder) {
  if (!folder || !folder[0]) return 0;
  std::u16string path(folder, platform::WStrLen(folder, 512));
  if (path.back() != u'/') path += u'/';
  m_szSavePath = path;
  return 0;
}

int CStreamEncoder::GetUploadSpeed(double* out) {
  if (!out) return 0;
  if (m_pPush) return m_pPush->GetUploadSpeed(out);
  if (m_pPull) return m_pPull->GetUploadSpeed(out);
  return 0;
}
