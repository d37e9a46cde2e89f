#include "hook/ChatRunner.h"

#include <dlfcn.h>
#include <pthread.h>

#include <chrono>

#include "hook/Outliving.h"
#include "hook/SharedBlock.h"
#include "platform/win/debug.h"

namespace glint {

namespace {

struct ThreadStart {
  std::shared_ptr<CChatRunner> runner;
  void* library;
};

}  // namespace

CChatRunner::CChatRunner(const room::ChatThreadConfig& config)
    : m_config(config), m_log([](const std::string& text) { platform::DebugOutput("%s", text.c_str()); }), m_fetch(&m_log) {
  if (GLINT_SHARED_BLOCK* b = SharedBlock()) m_generation = Load(b->dwInstallGeneration);
}

CChatRunner::~CChatRunner() = default;

std::shared_ptr<CChatRunner> CChatRunner::Start(const room::ChatThreadConfig& config) {
  std::shared_ptr<CChatRunner> runner(new CChatRunner(config));
  // The reference is taken here, on the caller's thread, so the library cannot leave before
  // the thread owns it.
  void* library = HoldLibrary();
  if (!library) return nullptr;
  auto* start = new ThreadStart{runner, library};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t tid;
  const int rc = pthread_create(&tid, &attr, &CChatRunner::ThreadMain, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    dlclose(library);  // the caller still holds the library
    return nullptr;
  }
  return runner;
}

void CChatRunner::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
}

bool CChatRunner::StillInstalled() const {
  GLINT_SHARED_BLOCK* b = SharedBlock();
  return b && Load(b->state.hHook) != 0 && Load(b->dwInstallGeneration) == m_generation;
}

void CChatRunner::Run() {
  if (!m_fetch.Start(m_config)) {
    platform::DebugOutput("g_hGetChatMsgThread == NULL\r\n");
    m_stop = true;  // seen as stopped: the next frame starts a new one
    return;
  }
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_stop.load() && StillInstalled()) m_wake.wait_for(lock, std::chrono::milliseconds(200));
  lock.unlock();
  m_fetch.Stop();  // this thread, not the game's, waits for the fetch to end
  m_stop = true;   // also after a new install: the next frame starts a fresh fetch
}

void* CChatRunner::ThreadMain(void* arg) {
  void* library = nullptr;
  {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    library = start->library;
    start->runner->Run();
  }  // the runner may go here, while the library is still held
  ReleaseLibraryAndExitThread(library);
}

}  // namespace glint
