// The P2P download service's interface as its users see it: the two exports of
// libSwarmapi.so, the core object's slots and the two records.
#pragma once
#include <cstddef>

#include "platform/win/types.h"

#pragma pack(push, 1)
// Handed to IP2PDownloadCore::Init; zero apart from the fields below.
struct P2P_CORE_CONFIG {
  DWORD dwReserved0;
  WORD wAppType;            // 4: application type
  WORD wSize;               // 6: size of this block, 548
  BYTE reserved8[12];
  char szCacheDir[260];     // 20: the service's cache folder, zero-terminated
  BYTE reserved280[268];
};
// Filled by IP2PDownloadCore::QueryTask.
struct P2P_TASK_STATUS {
  DWORD dwTotalSize;        // 0: size of the file (0 until known)
  DWORD dwReserved4;
  DWORD dwDownloaded;       // 8: bytes downloaded
  DWORD dwError;            // 12: 1 = the task failed
  BYTE reserved16[32];
};
#pragma pack(pop)
static_assert(sizeof(P2P_CORE_CONFIG) == 548);
static_assert(offsetof(P2P_CORE_CONFIG, wAppType) == 4);
static_assert(offsetof(P2P_CORE_CONFIG, wSize) == 6);
static_assert(offsetof(P2P_CORE_CONFIG, szCacheDir) == 20);
static_assert(sizeof(P2P_TASK_STATUS) == 48);
static_assert(offsetof(P2P_TASK_STATUS, dwTotalSize) == 0);
static_assert(offsetof(P2P_TASK_STATUS, dwDownloaded) == 8);
static_assert(offsetof(P2P_TASK_STATUS, dwError) == 12);

// The core object. No IUnknown and no virtual destructor, so that the slots keep their
// numbers: Init 0, Uninit 1, QueryTask 7, StopTask 8, StartTask 18 (the slots between are
// kept free and answer -1). Strings are UTF-8.
class IP2PDownloadCore {
 public:
  virtual int Init(P2P_CORE_CONFIG* config) = 0;     // 0: 0 on success
  virtual int Uninit() = 0;                          // 1
  virtual int Reserved2() { return -1; }
  virtual int Reserved3() { return -1; }
  virtual int Reserved4() { return -1; }
  virtual int Reserved5() { return -1; }
  virtual int Reserved6() { return -1; }
  virtual int QueryTask(const char* url, P2P_TASK_STATUS* status) = 0;  // 7
  virtual int StopTask(const char* url) = 0;                            // 8
  virtual int Reserved9() { return -1; }
  virtual int Reserved10() { return -1; }
  virtual int Reserved11() { return -1; }
  virtual int Reserved12() { return -1; }
  virtual int Reserved13() { return -1; }
  virtual int Reserved14() { return -1; }
  virtual int Reserved15() { return -1; }
  virtual int Reserved16() { return -1; }
  virtual int Reserved17() { return -1; }
  // 18: 0 or above when the task started. param: the most ranges fetched at once.
  virtual int StartTask(const char* url, const char* file, int param) = 0;

 protected:
  ~IP2PDownloadCore() = default;
};

// The exports, looked up by name.
using PFN_GetP2PDownloadWithAppTypeByNew = IP2PDownloadCore* (*)(int appType);
using PFN_DeleteP2PCore = void (*)(IP2PDownloadCore* core);
inline constexpr const char* kGetP2PDownloadWithAppTypeByNew = "GetP2PDownloadWithAppTypeByNew";
inline constexpr const char* kDeleteP2PCore = "DeleteP2PCore";
