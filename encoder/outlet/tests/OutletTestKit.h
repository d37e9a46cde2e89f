// Test helpers: synthetic FLV tags, a recording server object, child processes with
// captured output, FFmpeg fixtures and a real FLV muxer that writes into an IOutlet.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "encoder/outlet/IOutlet.h"
#include "outside/flowpipe/Flowpipe.h"
#include "testbed/common/Ports.h"

namespace outlettest {

using Bytes = std::vector<uint8_t>;

Bytes FlvFileHeader();  // 9-byte header and previous-tag size 0
// One tag: type (8, 9, 18), time stamp, body; the trailing previous-tag size included.
Bytes FlvTag(uint8_t type, uint32_t ms, const Bytes& body);
Bytes AudioTag(uint32_t ms, size_t size, bool sequenceHeader = false);
Bytes VideoTag(uint32_t ms, size_t size, bool key, bool sequenceHeader = false);
Bytes ScriptTag(size_t size);
// Splits a run of whole tags (an FLV file header may come first) into the tag sizes.
std::vector<size_t> SplitTags(const Bytes& data, bool* ok);
void Append(Bytes* to, const Bytes& from);

// A server object that records what it is handed.
class RecordingServer : public IHTTPServer {
 public:
  int Init(uint16_t* port, const char* address, int kind, uint32_t programId) override;
  void Release() override { released = true; }
  int SendHeader(const char*, const void* data, int length, int) override;
  int SendData(const char*, const void* data, int length) override;
  int GetUploadSpeed(double* out) override;

  std::mutex lock;
  int initResult = 0;
  int dataResult = 0;
  int kind = -1;
  uint32_t programId = 0;
  std::string address;
  std::vector<Bytes> headers;
  std::vector<Bytes> data;
  std::atomic<bool> released{false};
};

// Child process with stdout and stderr captured to files.
struct Child {
  pid_t pid = -1;
  std::string out, err;
};
Child Spawn(const std::vector<std::string>& args, const std::string& outFile, const std::string& errFile);
// Waits up to timeoutMs; true with the exit code when the child ended (else it is killed).
bool WaitChild(Child& c, int timeoutMs, int* code);
std::string ReadFile(const std::string& path);
// Runs a program to its end (bounded) and returns its stdout.
std::string Run(const std::vector<std::string>& args, int timeoutMs = 60000, int* code = nullptr,
                std::string* err = nullptr);

// A few seconds of H.264 (25 fps, a key frame every second) and AAC in FLV, made by ffmpeg.
std::string MakeFlvFixture(const std::string& folder, double seconds = 3.0);
// Remuxes an input with FFmpeg's FLV muxer into out through a custom I/O of the muxer's
// chunk size, as the codec's output does. realTime paces the packets by their times;
// onChunk sees every chunk before it is written. Returns false on any FFmpeg error.
bool MuxInto(const std::string& input, IOutlet* out, bool realTime,
             const std::function<void(const uint8_t*, int)>& onChunk = nullptr,
             const std::function<void(double)>& onProgress = nullptr);
// True once something listens on 127.0.0.1:port (read from /proc/net/tcp, no connection).
using testbed::WaitListening;

}  // namespace outlettest
