// A core whose task states come from a script, for the driver's logic: ORV_SCRIPTED_CORE holds
// "total:done:error" per query, separated by ';' (the last one repeats). Every call is appended
// to the file ORV_SCRIPTED_CORE_LOG.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "outside/swarm/Swarmapi.h"

namespace {

void Note(const std::string& line) {
  const char* path = getenv("ORV_SCRIPTED_CORE_LOG");
  if (!path) return;
  if (FILE* f = fopen(path, "a")) {
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
}

class ScriptedCore final : public IP2PDownloadCore {
 public:
  explicit ScriptedCore(int type) { Note("New " + std::to_string(type)); }
  int Init(P2P_CORE_CONFIG* c) override {
    Note("Init " + std::to_string(c->wAppType) + " " + std::to_string(c->wSize) + " " + c->szCacheDir);
    return 0;
  }
  int Uninit() override {
    Note("Uninit");
    return 0;
  }
  int QueryTask(const char* url, P2P_TASK_STATUS* s) override {
    const char* script = getenv("ORV_SCRIPTED_CORE");
    std::vector<std::string> steps;
    std::string all = script ? script : "0:0:0";
    for (size_t p = 0;;) {
      const size_t e = all.find(';', p);
      steps.push_back(all.substr(p, e == std::string::npos ? std::string::npos : e - p));
      if (e == std::string::npos) break;
      p = e + 1;
    }
    const std::string& step = steps[std::min(m_query, steps.size() - 1)];
    ++m_query;
    unsigned total = 0, done = 0, error = 0;
    sscanf(step.c_str(), "%u:%u:%u", &total, &done, &error);
    s->dwTotalSize = total;
    s->dwDownloaded = done;
    s->dwError = error;
    Note(std::string("QueryTask ") + url);
    return 0;
  }
  int StopTask(const char* url) override {
    Note(std::string("StopTask ") + url);
    return 0;
  }
  int StartTask(const char* url, const char* file, int param) override {
    m_query = 0;
    Note(std::string("StartTask ") + url + " " + file + " " + std::to_string(param));
    return 0;
  }

 private:
  size_t m_query = 0;
};

}  // namespace

extern "C" ORV_EXPORT IP2PDownloadCore* GetP2PDownloadWithAppTypeByNew(int type) { return new ScriptedCore(type); }
extern "C" ORV_EXPORT void DeleteP2PCore(IP2PDownloadCore* c) { delete static_cast<ScriptedCore*>(c); }
