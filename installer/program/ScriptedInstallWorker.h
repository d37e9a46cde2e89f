// A stand-in engine that plays a script of states instead of downloading: each step waits,
// then sends its state from a worker thread to the main thread, as the real engine does.
// The program uses it until the download engine exists.
#pragma once
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "installer/program/InstallWorker.h"
#include "platform/win/sync.h"

namespace jex {

struct ScriptStep {
  int delayMs;
  LONG state;
  std::u16string text;
};

// "delayMs:state[:text],..." (e.g. "100:0,200:1:45,300:3"); false on a malformed step.
bool ParseWorkerScript(const std::string& script, std::vector<ScriptStep>* steps);

class CScriptedInstallWorker : public IInstallWorker {
 public:
  CScriptedInstallWorker(std::vector<ScriptStep> steps, MainThreadPoster post, bool announce);
  ~CScriptedInstallWorker() override;
  int DownloadSetup(const std::u16string& product, const std::u16string& setupParams, int wait,
                    VARENUM callbackType, IDispatch* callback) override;
  void UnInit() override;

 private:
  struct Shared {
    ComPtr<IDispatch> callback;  // touched on the main thread only
  };
  void Proc();

  std::vector<ScriptStep> m_steps;
  MainThreadPoster m_post;
  bool m_announce;
  std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
  platform::Event m_abort{true, false};
  std::thread m_thread;
};

}  // namespace jex
