// The codec's packet muxer: the output (file, or a stream of the output library), the two
// packet rings the encode paths fill, and the mux thread that interleaves and writes them.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ffmpeg/owners.h"
#include "encoder/codec/CircleBuffer.h"
#include "encoder/codec/StartFailure.h"
#include "encoder/outlet/IOutlet.h"
#include "platform/win/guarded.h"

class CPacketMuxer {
 public:
  enum Kind { kVideo = 0, kAudio = 1 };

  CPacketMuxer() = default;
  ~CPacketMuxer() { Close(); }
  CPacketMuxer(const CPacketMuxer&) = delete;
  CPacketMuxer& operator=(const CPacketMuxer&) = delete;


  // Start steps, in this order. [the starting thread, mux thread not running]
  // Clears the flags of the last run (a write error stays readable until the next start).
  void Reset();
  // An output stream of the output library (live types); 0, E_OUTOFMEMORY without a
  // registry, or the registry's code. `factory` null: libOutlet.so from `folder`.
  int CreateOutletStream(PFN_CreateOutlets factory, const std::string& folder, bool saveToo,
                         const std::u16string& savePath);
  unsigned StreamHandle() const { return static_cast<unsigned>(m_nStreamHandle); }
  // The format context for `name` (`format` null: from the name's ending).
  codec::StartFailure Alloc(const char* format, const char* name);
  AVFormatContext* Format() const { return m_pFormat.get(); }
  bool GlobalHeader() const;
  // A new stream for `kind`, kept for the packets of that kind; null on failure.
  AVStream* AddStream(Kind kind);
  // Opens the file, or the output stream through a custom context.
  codec::StartFailure OpenOutput(bool live, const char* name);
  codec::StartFailure OpenQueues(uint32_t videoSize, uint32_t audioSize);
  codec::StartFailure WriteHeader();
  // Starts writing; with delayMs > 0 packets leave that long after they were made.
  codec::StartFailure StartThread(int64_t delayMs);

  // Queues a packet of `kind`; -1 when its ring is full (the packet is dropped).
  // [the encode path of that kind, one thread at a time]
  int Put(Kind kind, AVPacket* pkt);
  // Queues every packet `encoder` has ready (in the stream's time base), with `pkt` as the
  // scratch; how many. [as Put]
  int Drain(Kind kind, AVCodecContext* encoder, AVPacket* pkt);

  // Writes what is queued and ends the mux thread. [the stopping thread]
  void StopThread();
  // Trailer, file or stream closed, everything freed; safe after a failed start.
  // [the stopping thread, mux thread ended]
  void Close();

  // Packet buffers start at this size and grow to the largest packet seen.
  static constexpr uint32_t kFirstPacketBuffer = 64 * 1024;
  // Grows `buffer` to hold `size` bytes (never shrinks, never per packet); false without memory.
  static bool FitPacketBuffer(std::vector<uint8_t>& buffer, size_t size);

  // [any thread]
  bool Failed() const { return m_bWriteFailed; }
  uint32_t Dropped() const { return m_nDropped; }
  float VideoFrameRate() const { return m_fVideoFrameRate; }
  float VideoBitRate() const { return m_fVideoBitRate; }
  float AudioBitRate() const { return m_fAudioBitRate; }
  // -1 after a write error or when the output stream reports one.
  double UploadSpeed();

 private:
  void MuxThread(int64_t delayMs);
  void UpdateStats(Kind kind, const AVPacket* pkt);
  void DestroyOutletStream();
  static int OutletWrite(void* opaque, uint8_t* buf, int size);

  // Output; written by the start steps, then by the mux thread only until it ends.
  av::FormatPtr m_pFormat;
  av::CustomIOPtr m_pOutletIO;
  bool m_bFileOpen = false;
  AVStream* m_pStream[2] = {nullptr, nullptr};
  bool m_bHeaderWritten = false;
  // The process-wide lock of every output-stream call (and of loading the output library).
  static platform::Mutex s_ProtocolLock;
  // Output library; made and destroyed by the start and stop steps.
  IOutlets* m_pOutlets = nullptr;
  IOutlet* m_pOutlet ORV_GUARDED_BY(s_ProtocolLock) = nullptr;
  int m_nStreamHandle = 0;

  // Packet ring k: written by path k, read by the mux thread.
  struct Ring {
    platform::Mutex lock;
    std::unique_ptr<CCirclePkg> queue ORV_GUARDED_BY(lock);
  } m_Ring[2];
  // Path k only (its Put calls).
  std::vector<uint8_t> m_PutBuffer[2];  // sized to the largest packet seen
  int64_t m_llLastDts[2] = {INT64_MIN, INT64_MIN};
  struct Stats {
    int count = 0;
    int64_t firstMs = 0;
    int64_t bytes = 0;
  } m_Stats[2];

  std::condition_variable m_MuxWake;
  std::mutex m_MuxWakeLock;
  std::thread m_MuxThread;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bWriteFailed{false};
  std::atomic<uint32_t> m_nDropped{0};
  std::atomic<float> m_fVideoFrameRate{0};
  std::atomic<float> m_fVideoBitRate{0};
  std::atomic<float> m_fAudioBitRate{0};
  // Mux thread only.
  int64_t m_llWritten[2] = {INT64_MIN, INT64_MIN};  // last written time per kind, ms
  uint64_t m_nWrittenPackets[2] = {0, 0};
};
