// The writing stream: turns the FLV muxer's byte chunks into whole tags, keeps the local
// FLV copy and hands the stream header and data aggregates to the push and pull servers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "encoder/common/CodecSetting.h"
#include "encoder/outlet/IOutlet.h"
#include "outside/flowpipe/Flowpipe.h"

class CModuleLog;

// Where the server objects come from (the server library, or a test's).
struct OutletServers {
  int (*push)(IHTTPServer** out) = &GetHTTPPushServer;
  int (*pull)(IHTTPServer** out) = &GetHTTPPullServer;
};

class CStreamEncoder : public IOutlet, public CStreamSetting {
 public:
  static constexpr size_t kCacheSize = 5242880;
  static constexpr size_t kAggregateSize = 5u << 20;
  static constexpr size_t kHeaderSize = 1u << 20;

  // Reads the settings file beside the library; logs to "Outlets.log".
  CStreamEncoder();
  // Settings already read; log may be null.
  CStreamEncoder(const CStreamSetting& setting, CModuleLog* log, OutletServers servers = {});
  ~CStreamEncoder() override;
  CStreamEncoder(const CStreamEncoder&) = delete;
  CStreamEncoder& operator=(const CStreamEncoder&) = delete;

  int Open(const char* url) override;
  int Write(int size, const void* data, int* put) override;
  int Seek(int64_t offset, int whence, int64_t* result) override;
  int Close() override;
  int SetSavePath(const char16_t* folder) override;
  int GetUploadSpeed(double* out) override;

  // Path of the local copy of the last Open (empty without one).
  const std::string& SaveFileName() const { return m_szSaveFile; }
  uint64_t PacketCount() const { return m_nPackets; }
  uint64_t ByteTotal() const { return m_nBytes; }
  // The ports the servers use after Open (a pull port of 0 binds a free one).
  uint16_t PushPort() const { return m_nPushServerPort; }
  uint16_t PullPort() const { return m_nPullServerPort; }

 private:
  int TakeChunk(const uint8_t* data, size_t size);
  void SendPacket(const uint8_t* data, size_t size);
  void FlushAggregate();
  void SendHeaderToServers();
  void SendDataToServers(const uint8_t* data, size_t size);
  void Rewrite(const uint8_t* data, size_t size);
  void CloseSaveFile();
  void ReleaseServers();
  void Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));

  CModuleLog* m_pLog = nullptr;
  OutletServers m_servers;
  char m_szStream[260] = {};
  IHTTPServer* m_pPush = nullptr;
  IHTTPServer* m_pPull = nullptr;
  std::unique_ptr<uint8_t[]> m_pAggregate;
  size_t m_nAggregate = 0;
  std::unique_ptr<uint8_t[]> m_pHeader;
  size_t m_nHeader = 0;
  bool m_bHeaderSent = false;
  std::unique_ptr<uint8_t[]> m_pCache;
  size_t m_nCacheBegin = 0;  // first byte not yet sent
  size_t m_nCacheEnd = 0;    // fill
  uint64_t m_nPackets = 0;
  uint64_t m_nBytes = 0;
  int m_nPushResult = 0;
  int m_nPullResult = 0;
  // Stream positions: bytes taken (end) and the muxer's position after seeks.
  int64_t m_llEnd = 0;
  int64_t m_llPos = 0;
  FILE* m_pSaveFile = nullptr;
  bool m_bFileAtEnd = true;
  std::string m_szSaveFile;
};
