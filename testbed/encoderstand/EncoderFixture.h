// Plays the engine's side for the encoder process: a private program folder with the encoder,
// the codec, the output and filter libraries and a settings file; the three shared blocks
// with a moving 24-bit picture; a process named "OrvLive"; a tone on the computer's sound.
#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/shm/SharedMemory.h"
#include "encoder/process/EncoderParams.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

namespace enctest {

struct ProbeResult {
  std::string videoCodec, audioCodec, frameRate;
  std::string audioProfile;  // as ffprobe names it ("LC")
  int width = 0, height = 0;
  double duration = 0;
};
ProbeResult Probe(const std::string& file);
// max_volume of the audio track in dB (-999 when none was found).
double MaxVolume(const std::string& file);
// The microphone's friendly name of the test sound server ("sine_mic").
std::string SineMicDescription();

// The frames of one kind ("video" or "audio") the codec was handed, from its time-stamp log:
// how many, and the local wall-clock time (ms since the epoch) of the first and the last.
struct FrameStamps {
  size_t count = 0;
  long long firstMs = 0, lastMs = 0;
};
FrameStamps CodecFrameStamps(const std::string& timestampLog, const std::string& kind);
inline FrameStamps VideoFrameStamps(const std::string& timestampLog) { return CodecFrameStamps(timestampLog, "video"); }
// Now as the logs' headers stamp it (ms since the epoch).
long long WallMs();

class EncoderHarness {
 public:
  EncoderHarness();
  ~EncoderHarness();

  testbed::TempDir& Dir() { return m_dir; }
  std::string ProgramFolder() const { return m_prog; }
  std::string RecordFolder() const { return m_dir.dir() + "rec/"; }
  void WriteCodecIni(const std::string& text);
  // The encoder's, codec's and output's logs, for failure messages.
  std::string Logs();

  // The engine's blocks; `app` and `info` are written as given.
  bool CreateBlocks(const SM_APP_PARAM& app, const SM_INFO_PARAM& info, int width, int height);
  void CloseBlocks();
  enum class Pattern {
    kMovingBar,  // a bar moving over a gradient
    kLines,      // one-pixel horizontal lines, white and black in turn
    kGrey,       // every pixel 128, 128, 128
  };
  // A picture writer at the frame rate.
  void StartPictures(int frameRate, Pattern pattern = Pattern::kMovingBar);
  // One picture of the pattern (24-bit, bottom-up rows), as the writer draws frame n.
  static void DrawPicture(Pattern pattern, int width, int height, int n, uint8_t* pic);
  void StopPictures();

  bool StartOrvLive();
  void StopOrvLive();
  // A 440 Hz tone into the default sink for `seconds`.
  void StartTone(int seconds);
  void StopTone();

  pid_t StartEncoder();
  // Waits up to ms for the encoder's end; false on time-out.
  bool WaitEncoder(int ms, int* code);
  // As WaitEncoder, with the encoder's own CPU times and peak memory.
  bool WaitEncoder(int ms, int* code, rusage* usage);
  void KillEncoder();

  SM_INFO_PARAM ReadInfo();
  void SetRunFlag(int value);
  void SetVolumes(double background, double microphone);

  static SM_APP_PARAM AppParam(int type, int format, const std::string& saveFolder, int width, int height, int fps,
                               int quality);

 private:
  testbed::TempDir m_dir;
  std::string m_prog;
  std::unique_ptr<CSharedMemory> m_app, m_info, m_frame;
  std::thread m_pictures;
  std::atomic<bool> m_stopPictures{false};
  pid_t m_orvLive = 0;
  pid_t m_tone = 0;
  pid_t m_encoder = 0;
};

}  // namespace enctest
