// The process-wide registry of output streams by handle.
#pragma once
#include <atomic>
#include <map>
#include <mutex>

#include "encoder/outlet/IOutlet.h"

class COutlets : public IOutlets {
 public:
  COutlets() = default;
  ~COutlets();
  int CreateStream(int type, int* handle) override;
  int GetStream(int handle, IOutlet** out) override;
  int DestroyStream(int handle) override;

 private:
  std::mutex m_lock;
  std::map<int, IOutlet*> m_streams;
  std::atomic<int> m_nCounter{0};
};
