// The reading streams: a local file that may still be growing, or a stream that a
// server sends over TCP after a request for its URL.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "encoder/outlet/IOutlet.h"

class CModuleLog;

// FFmpeg's size query.
constexpr int kSeekSizeQuery = 0x10000;

class CFileStream : public IOutlet {
 public:
  // A read that sees no new byte for this long returns what it has (the file is finished).
  static constexpr int kIdleMs = 2000;

  explicit CFileStream(CModuleLog* log, int idleMs = kIdleMs);
  ~CFileStream() override;
  int Open(const char* url) override;
  int Read(int size, void* buffer, int* got) override;
  int Seek(int64_t offset, int whence, int64_t* result) override;
  int Close() override;

 private:
  CModuleLog* m_pLog;
  int m_nIdleMs;
  std::mutex m_lock;
  FILE* m_pFile = nullptr;
  std::atomic<bool> m_bClosed{false};
};

class CTCPStream : public IOutlet {
 public:
  // A read that receives nothing for this long fails.
  static constexpr int kRecvTimeoutMs = 10000;

  // The server from section MMS of the settings file beside the library.
  explicit CTCPStream(CModuleLog* log);
  CTCPStream(const std::string& serverIp, int serverPort, CModuleLog* log);
  ~CTCPStream() override;
  int Open(const char* url) override;
  int Read(int size, void* buffer, int* got) override;
  int Seek(int64_t offset, int whence, int64_t* result) override;
  int Close() override;
  int IsNetStream() override { return 1; }

 private:
  CModuleLog* m_pLog;
  std::atomic<bool> m_bClosed{false};
  std::atomic<int> m_nSocket{-1};
  std::string m_szServerIP;
  uint16_t m_nServerPort = 8000;
};

class CStreamDecoder : public IOutlet {
 public:
  explicit CStreamDecoder(CModuleLog* log = nullptr);
  ~CStreamDecoder() override;
  int Open(const char* url) override;
  int Read(int size, void* buffer, int* got) override;
  int Write(int size, const void* data, int* put) override { return 0; }
  int Seek(int64_t offset, int whence, int64_t* result) override;
  int Close() override;
  int IsNetStream() override { return m_pInner ? m_pInner->IsNetStream() : 0; }

  IOutlet* Inner() const { return m_pInner.get(); }

 private:
  CModuleLog* m_pLog;
  std::unique_ptr<IOutlet> m_pInner;
};
