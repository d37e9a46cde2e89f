#include "installer/program/ScriptedInstallWorker.h"

#include <cstdio>
#include <cstdlib>

#include "platform/win/text.h"

namespace jex {

namespace {

bool ParseInt(const std::string& s, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 10);
  if (*end != 0) return false;
  *out = v;
  return true;
}

}  // namespace

bool ParseWorkerScript(const std::string& script, std::vector<ScriptStep>* steps) {
  steps->clear();
  size_t pos = 0;
  while (pos <= script.size()) {
    size_t comma = script.find(',', pos);
    std::string item = script.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    pos = comma == std::string::npos ? script.size() + 1 : comma + 1;
    size_t c1 = item.find(':');
    if (c1 == std::string::npos) return false;
    size_t c2 = item.find(':', c1 + 1);
    long delay, state;
    if (!ParseInt(item.substr(0, c1), &delay) || delay < 0 || delay > 600000) return false;
    if (!ParseInt(item.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1), &state))
      return false;
    std::string text = c2 == std::string::npos ? std::string() : item.substr(c2 + 1);
    steps->push_back({static_cast<int>(delay), static_cast<LONG>(state), platform::Utf8ToUtf16(text)});
  }
  return !steps->empty();
}

CScriptedInstallWorker::CScriptedInstallWorker(std::vector<ScriptStep> steps, MainThreadPoster post, bool announce)
    : m_steps(std::move(steps)), m_post(std::move(post)), m_announce(announce) {}

CScriptedInstallWorker::~CScriptedInstallWorker() { UnInit(); }

int CScriptedInstallWorker::DownloadSetup(const std::u16string&, const std::u16string&, int, VARENUM callbackType,
                                          IDispatch* callback) {
  UnInit();
  m_shared = std::make_shared<Shared>();
  if (callbackType == VT_DISPATCH && callback) m_shared->callback = callback;
  m_abort.Reset();
  m_thread = std::thread([this] { Proc(); });
  return 0;
}

void CScriptedInstallWorker::Proc() {
  auto shared = m_shared;
  for (const ScriptStep& step : m_steps) {
    if (m_abort.Wait(static_cast<DWORD>(step.delayMs)) == WAIT_OBJECT_0) break;
    if (m_announce) {
      printf("worker state %d \"%s\"\n", step.state, platform::Utf16ToUtf8(step.text).c_str());
      fflush(stdout);
    }
    LONG state = step.state;
    std::u16string text = step.text;
    m_post([shared, state, text] {
      if (shared->callback) InvokeDownloadCallBack(shared->callback.Get(), state, text);
    });
  }
  // The end of the work: the callback is let go on the main thread.
  m_post([shared] { shared->callback.Release(); });
}

void CScriptedInstallWorker::UnInit() {
  if (m_thread.joinable()) {
    m_abort.Set();
    m_thread.join();
  }
  m_shared->callback.Release();
}

}  // namespace jex
