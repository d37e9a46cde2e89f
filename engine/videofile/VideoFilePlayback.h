// Plays one media file over and over: a worker reads packets ahead into a video and an audio
// ring, a video thread decodes and times the pictures (the newest one kept as packed
// bottom-up 24-bit BGR), an audio thread decodes and times the sound for IPlaybackAudio.
// Both stream threads run on one clock started when playback begins.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock/QPCTimer.h"
#include "encoder/codec/CircleBuffer.h"
#include "encoder/codec/IMivLiveCodec.h"
#include "engine/videofile/AudioPlayback.h"
#include "engine/videofile/FileDecoder.h"

struct SwsContext;

// What may replace the player's defaults (tests, benchmarks, the layer).
struct PLAYBACK_HOOKS {
  // Makes the sound output of one pass; null: CAudioPlayback on libAudFile.so with its graph.
  std::function<std::unique_ptr<IPlaybackAudio>(const WAVEFORMATEX&)> makeAudio;
  // Called on the video thread after a picture became current: its time stamp and the
  // playback clock at that moment (100-ns units).
  std::function<void(int64_t llTimeStamp, int64_t llClock)> onPicture;
  // Called on the video thread when a picture is decoded and converted, before it waits for its
  // time: its time stamp and the playback clock (100-ns units).
  std::function<void(int64_t llTimeStamp, int64_t llClock)> onPictureReady;
  // Called by the worker when a pass through the file begins (1 for the first).
  std::function<void(int nPass)> onPassStart;
};

// A queued packet: this header, then the payload.
struct PACKET_RECORD {
  int64_t llPts;
  int64_t llDts;
  int64_t llDuration;
  int32_t nFlags;
  int32_t nStreamIndex;
  uint32_t uiSize;  // payload bytes after the header
  uint32_t uiKind;  // PACKET_KIND_*
};
enum { PACKET_KIND_DATA = 0, PACKET_KIND_END = 1 };  // END: the file ended, drain the decoder

class CVideoFilePlayback {
 public:
  static constexpr uint32_t kVideoRingSize = 20971520;
  static constexpr uint32_t kVideoMaxRecord = 5242880;
  static constexpr uint32_t kAudioRingSize = 3072000;
  static constexpr uint32_t kAudioMaxRecord = 1152000;
  // Playback starts when a stream's read position reaches this (or at the end of the file,
  // or when a ring is full).
  static constexpr int64_t kStartMark = 20000000;
  // A time stamp further ahead than this is a jump in the file: the clocks move to it.
  static constexpr int64_t kResyncGap = 50000000;
  static constexpr unsigned kEmptyRingSleepMs = 100;
  static constexpr unsigned kDrainPollMs = 200;

  // path: UTF-8; a path of 512 bytes or more becomes empty.
  explicit CVideoFilePlayback(const char* path, PLAYBACK_HOOKS hooks = {});
  ~CVideoFilePlayback();
  CVideoFilePlayback(const CVideoFilePlayback&) = delete;
  CVideoFilePlayback& operator=(const CVideoFilePlayback&) = delete;

  // Opens the file and builds everything for one pass; 0 or -1.
  int Init();
  // Init, then the worker; 0 or -1.
  int Start();
  // Copies the current picture into a bottom-up 24-bit image of the video size whose rows
  // are padded to 4 bytes. -7 for a null target or one smaller than that image; else 0.
  int GetFrame(BYTE* target, unsigned size);

  VIDEO_PARAM GetVideoParam() {
    std::lock_guard<std::mutex> g(m_csPicture);
    return m_VideoParam;
  }
  AUDIO_PARAM GetAudioParam() {
    std::lock_guard<std::mutex> g(m_csPicture);
    return m_AudioParam;
  }
  bool IsWorkerRunning() const { return m_bWorkerRunning.load(); }
  const char* Path() const { return m_szPath; }

 private:
  void WorkerThreadProc();
  void StreamThreadProc(bool bVideo);
  // Queues one packet (or the end mark) into its ring; waits for room (starting playback
  // first when it has not started). false when stopped while waiting or dropped.
  bool QueuePacket(bool bVideo, const AVPacket* packet, uint32_t uiKind, bool* pStarted, CQPCTimer* timer);
  void StartPlayback(CQPCTimer* timer);
  void StopPlayback();
  bool RingsIdle();
  // Waits until the clock reaches llDue (minus the jump offset). false when stop was set.
  // With bResync a stamp more than kResyncGap ahead moves the offset instead.
  bool WaitForStamp(CQPCTimer& timer, int64_t llDue, const std::atomic<bool>& stop, bool bResync);
  // Sleeps up to ms; false when stop is set.
  bool Sleep(unsigned ms, const std::atomic<bool>& stop);
  void Wake();
  // Video thread: converts a decoded picture into m_NextPicture; false when it does not fit.
  bool PreparePicture(const CODEC_FRAME& frame);
  // Makes the converted picture current and reports it.
  void ShowPicture(int64_t llTimeStamp, CQPCTimer& timer);

  std::unique_ptr<CFileDecoder> m_pDecoder;
  std::atomic<bool> m_bWorkerStop{false};
  std::thread m_hWorkerThread;
  std::atomic<bool> m_bWorkerRunning{false};
  VIDEO_PARAM m_VideoParam{};
  AUDIO_PARAM m_AudioParam{};
  char m_szPath[512] = {};
  PLAYBACK_HOOKS m_Hooks;

  std::mutex m_csPicture;
  std::vector<BYTE> m_Picture;      // width x height x 3, packed, bottom-up
  std::vector<BYTE> m_NextPicture;  // video thread: the next one, converted ahead of its time
  SwsContext* m_pSwsCtx = nullptr;

  std::atomic<int> m_bEndOfFile{0};
  std::unique_ptr<IPlaybackAudio> m_pAudioPlayback;
  WAVEFORMATEX m_AudioFormat{};

  std::mutex m_csVideoRing;
  std::unique_ptr<CCirclePkg> m_pVideoRing;
  std::vector<BYTE> m_VideoPacketBuffer;
  std::atomic<bool> m_bVideoBusy{false};
  std::mutex m_csAudioRing;
  std::unique_ptr<CCirclePkg> m_pAudioRing;
  std::vector<BYTE> m_AudioPacketBuffer;
  std::atomic<bool> m_bAudioBusy{false};
  std::vector<BYTE> m_StageBuffer;  // worker: header and payload of one record

  std::thread m_hVideoThread;
  std::atomic<bool> m_bVideoStop{false};
  std::thread m_hAudioThread;
  std::atomic<bool> m_bAudioStop{false};
  CQPCTimer m_StartClock;                 // started when playback begins; copied by both threads
  std::atomic<int64_t> m_llJumpOffset{0};  // sum of the jumps met in this pass

  std::mutex m_csWait;
  std::condition_variable m_cvWait;
};
