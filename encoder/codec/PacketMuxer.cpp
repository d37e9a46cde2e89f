// The packet muxer: output set-up, the packet rings, the mux thread, teardown.
#include "encoder/codec/PacketMuxer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "encoder/codec/Log.h"
#include "encoder/codec/QueuedPacket.h"
#include "encoder/common/ModuleLog.h"
#include "platform/win/module.h"

using codec::StartFailure;

namespace {

// libOutlet.so, loaded once and kept until the codec library unloads.
void* g_hOutletLib = nullptr;
PFN_CreateOutlets g_pfnLibCreateOutlets = nullptr;

using ProtocolLocked = platform::Locked<platform::Mutex>;
using RingLocked = platform::Locked<platform::Mutex>;

constexpr uint32_t kPacketBuffer = CCirclePkg::kMaxPacket;
constexpr int64_t kFragmentUs = 500000;
constexpr int kOutletIOBuffer = 65536;

// The log lines name the codec's methods, as they always have.
constexpr const char* kPutFn = "CMivLiveCodec::PutPacket";
constexpr const char* kMuxFn = "CMivLiveCodec::MuxThread";
constexpr const char* kCreateOutletFn = "CMivLiveCodec::CreateOutletStream";

}  // namespace

bool CPacketMuxer::FitPacketBuffer(std::vector<uint8_t>& buffer, size_t size) {
  if (buffer.size() >= size) return true;
  // Rounded up to 64 KiB: a run grows a buffer a few times at most.
  const size_t grown = std::max<size_t>(kFirstPacketBuffer, (size + 0xFFFF) & ~size_t(0xFFFF));
  try {
    buffer.resize(grown);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

platform::Mutex CPacketMuxer::s_ProtocolLock;

int CPacketMuxer::CreateOutletStream(PFN_CreateOutlets factory, const std::string& folder, bool saveToo,
                                     const std::u16string& savePath) {
  PFN_CreateOutlets create = factory;
  if (!create) {
    ProtocolLocked lock(s_ProtocolLock);
    if (!g_hOutletLib) {
      std::string error;
      g_hOutletLib = platform::LoadLibraryAbs(folder + platform::LibraryFileName("Outlet.dll"), &error);
      if (g_hOutletLib)
        g_pfnLibCreateOutlets =
            reinterpret_cast<PFN_CreateOutlets>(platform::GetProcAddress(g_hOutletLib, "CreateOutlets"));
      else
        CodecLog().Write(LOG_ERROR, "%s: load Outlet failed: %s\r\n", kCreateOutletFn, error.c_str());
    }
    create = g_pfnLibCreateOutlets;
  }
  if (!create || create(&m_pOutlets) != 0 || !m_pOutlets) {
    CodecLog().Write(LOG_ERROR, "CreateOutlets Failed!\r\n");
    m_pOutlets = nullptr;
    return E_OUTOFMEMORY;
  }
  int ret = m_pOutlets->CreateStream(OUTLET_STREAM_ENCODER, &m_nStreamHandle);
  IOutlet* outlet = nullptr;
  if (ret == 0) ret = m_pOutlets->GetStream(m_nStreamHandle, &outlet);
  if (ret != 0 || !outlet) {
    CodecLog().Write(LOG_ERROR, "Create Outlet Failed!\r\n");
    return ret != 0 ? ret : -1;
  }
  ProtocolLocked lock(s_ProtocolLock);
  m_pOutlet = outlet;
  if (saveToo) m_pOutlet->SetSavePath(savePath.c_str());
  return 0;
}

void CPacketMuxer::DestroyOutletStream() {
  ProtocolLocked lock(s_ProtocolLock);
  if (m_pOutlets && m_nStreamHandle) m_pOutlets->DestroyStream(m_nStreamHandle);
  m_pOutlet = nullptr;
  m_pOutlets = nullptr;
  m_nStreamHandle = 0;
}

int CPacketMuxer::OutletWrite(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<CPacketMuxer*>(opaque);
  ProtocolLocked lock(s_ProtocolLock);
  if (!self->m_pOutlet) return 0;
  int put = 0;
  int ret = self->m_pOutlet->Write(size, buf, &put);
  if (ret < 0) return ret;
  return put > 0 ? put : size;
}

double CPacketMuxer::UploadSpeed() {
  if (m_bWriteFailed) return -1;
  ProtocolLocked lock(s_ProtocolLock);
  double speed = 0;
  if (!m_pOutlet) return 0;
  // A stream whose server reports a failure (a lost or refused push) reads -1.
  return m_pOutlet->GetUploadSpeed(&speed) >= 0 ? speed : -1;
}

void CPacketMuxer::Reset() {
  m_bStop = false;
  m_bHeaderWritten = false;
  m_bWriteFailed = false;
}

StartFailure CPacketMuxer::Alloc(const char* format, const char* name) {
  AVFormatContext* f = nullptr;
  if (avformat_alloc_output_context2(&f, nullptr, format, name) < 0 || !f) {
    CodecLog().Write(LOG_ERROR, "%s: av_alloc_format_context Failed.\r\n", kStartFn);
    return StartFailure::kFormat;
  }
  m_pFormat.reset(f);
  return StartFailure::kNone;
}

bool CPacketMuxer::GlobalHeader() const { return m_pFormat->oformat->flags & AVFMT_GLOBALHEADER; }

AVStream* CPacketMuxer::AddStream(Kind kind) {
  m_pStream[kind] = avformat_new_stream(m_pFormat.get(), nullptr);
  return m_pStream[kind];
}

StartFailure CPacketMuxer::OpenOutput(bool live, const char* name) {
  if (m_pFormat->oformat->flags & AVFMT_NOFILE) return StartFailure::kNone;
  if (live) {
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kOutletIOBuffer));
    AVIOContext* io =
        buffer ? avio_alloc_context(buffer, kOutletIOBuffer, 1, this, nullptr, OutletWrite, nullptr) : nullptr;
    if (!io) {
      av_free(buffer);
      return StartFailure::kOutputOpen;
    }
    m_pOutletIO.reset(io);
    io->seekable = 0;
    m_pFormat->pb = io;
    ProtocolLocked lock(s_ProtocolLock);
    if (!m_pOutlet || m_pOutlet->Open(name) < 0) {
      CodecLog().Write(LOG_ERROR, "%s: url_fopen Failed.\r\n", kStartFn);
      return StartFailure::kOutputOpen;
    }
  } else {
    if (avio_open(&m_pFormat->pb, name, AVIO_FLAG_WRITE) < 0) {
      CodecLog().Write(LOG_ERROR, "%s: url_fopen Failed.\r\n", kStartFn);
      return StartFailure::kOutputOpen;
    }
    m_bFileOpen = true;
  }
  return StartFailure::kNone;
}

StartFailure CPacketMuxer::OpenQueues(uint32_t videoSize, uint32_t audioSize) {
  const uint32_t sizes[2] = {videoSize, audioSize};
  for (int k = 0; k < 2; ++k) {
    RingLocked lock(m_Ring[k].lock);
    m_Ring[k].queue.reset(new (std::nothrow) CCirclePkg(sizes[k]));
    // A queue whose ring could not be allocated has no free space.
    if (!m_Ring[k].queue || !m_Ring[k].queue->GetFreeSize()) {
      CodecLog().Write(LOG_ERROR, "%s: CCirclePkg Failed.\r\n", kStartFn);
      return StartFailure::kQueues;
    }
    m_Ring[k].queue->SetOverflowMode(CCirclePkg::OVERFLOW_REFUSE);
  }
  return StartFailure::kNone;
}

StartFailure CPacketMuxer::WriteHeader() {
  AVFormatContext* f = m_pFormat.get();
  f->max_interleave_delta = kMaxLagMs * 1000;
  // Every packet goes through to the file or the stream at once: a killed recording keeps
  // all but the tag being written.
  f->flush_packets = 1;
  AVDictionary* muxOptions = nullptr;
  if (!strcmp(f->oformat->name, "mp4")) {
    // Fragmented at key frames and at least twice a second: a killed recording stays a
    // readable MP4 up to its last fragment.
    av_dict_set(&muxOptions, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    av_dict_set_int(&muxOptions, "frag_duration", kFragmentUs, 0);
  }
  int ret = avformat_write_header(f, &muxOptions);
  av_dict_free(&muxOptions);
  if (ret < 0) {
    CodecLog().Write(LOG_ERROR, "%s: av_write_header Failed, nRet = %d\r\n", kStartFn, ret);
    return StartFailure::kHeader;
  }
  m_bHeaderWritten = true;
  if (f->pb) avio_flush(f->pb);
  return StartFailure::kNone;
}

StartFailure CPacketMuxer::StartThread(int64_t delayMs) {
  for (int k = 0; k < 2; ++k) {
    m_llLastDts[k] = INT64_MIN;
    m_llWritten[k] = INT64_MIN;
    m_nWrittenPackets[k] = 0;
    m_Stats[k] = Stats();
  }
  try {
    m_MuxThread = std::thread(&CPacketMuxer::MuxThread, this, delayMs);
  } catch (...) {
    CodecLog().Write(LOG_ERROR, "%s: m_oMuxThread Start Failed.\r\n", kStartFn);
    return StartFailure::kMuxThread;
  }
  return StartFailure::kNone;
}

void CPacketMuxer::UpdateStats(Kind kind, const AVPacket* pkt) {
  Stats& s = m_Stats[kind];
  int64_t ms = av_rescale_q(pkt->dts, m_pStream[kind]->time_base, AVRational{1, 1000});
  if (s.count == 0) {
    s.firstMs = ms;
    s.bytes = 0;
  } else {
    s.bytes += pkt->size;
  }
  if (++s.count < 50) return;
  double span = double(ms - s.firstMs);
  if (span > 0) {
    if (kind == kVideo) {
      m_fVideoFrameRate = float(49 * 1000 / span);
      m_fVideoBitRate = float(s.bytes * 8000 / span);
      CodecLog().Write(LOG_TRACE, "Video Frame Rate:%4.2f, Video Bit Rate:%4.2f bps\r\n", double(m_fVideoFrameRate),
                       double(m_fVideoBitRate));
    } else {
      m_fAudioBitRate = float(s.bytes * 8000 / span);
      CodecLog().Write(LOG_TRACE, "Audio Bit Rate:%4.2f bps\r\n", double(m_fAudioBitRate));
    }
  }
  s.count = 0;
}

int CPacketMuxer::Put(Kind kind, AVPacket* pkt) {
  AVStream* st = m_pStream[kind];
  int64_t& last = m_llLastDts[kind];
  if (pkt->dts == AV_NOPTS_VALUE) pkt->dts = pkt->pts;
  if (last != INT64_MIN && pkt->dts <= last) {
    if (kind == kVideo)
      CodecLog().Write(LOG_TRACE, "pkt.pts <= m_lastVideoPts pkt.pts=%lld, m_lastVideoPTS=%lld\n", (long long)pkt->dts,
                       (long long)last);
    else
      CodecLog().Write(LOG_TRACE, "pkt.pts = m_lastAudioPTS + 1 = %lld\r\n", (long long)(last + 1));
    pkt->dts = last + 1;
  }
  if (pkt->pts == AV_NOPTS_VALUE || pkt->pts < pkt->dts) pkt->pts = pkt->dts;
  last = pkt->dts;
  UpdateStats(kind, pkt);

  QUEUED_PACKET q{pkt->pts, pkt->dts, pkt->duration, av_rescale_q(pkt->dts, st->time_base, AVRational{1, 1000}),
                  NowMs(), pkt->flags, pkt->size};
  const uint32_t total = sizeof(q) + uint32_t(pkt->size);
  RingLocked lock(m_Ring[kind].lock);
  CCirclePkg* queue = m_Ring[kind].queue.get();
  if (total > kPacketBuffer || queue->GetFreeSize() < uint32_t(pkt->size) + 92 ||
      !FitPacketBuffer(m_PutBuffer[kind], total)) {
    CodecLog().Write(LOG_WARNING, kind == kVideo ? "%s video circle buffer overflow \r\n" : "%s audio circle buffer overflow \r\n",
                     kPutFn);
    CodecLog().Write(LOG_WARNING, "Igore One Packet!Total Igored: %u\r\n", ++m_nDropped);
    return -1;
  }
  uint8_t* buf = m_PutBuffer[kind].data();
  memcpy(buf, &q, sizeof(q));
  memcpy(buf + sizeof(q), pkt->data, pkt->size);
  queue->Put(buf, total);
  m_MuxWake.notify_one();
  return 0;
}

int CPacketMuxer::Drain(Kind kind, AVCodecContext* encoder, AVPacket* pkt) {
  int got = 0;
  while (avcodec_receive_packet(encoder, pkt) == 0) {
    ++got;
    av_packet_rescale_ts(pkt, encoder->time_base, m_pStream[kind]->time_base);
    Put(kind, pkt);
    av_packet_unref(pkt);
  }
  return got;
}

void CPacketMuxer::MuxThread(int64_t delayMs) {
  CodecLog().Write(LOG_TRACE, "%s Running...\r\n", kMuxFn);
  // The head packet of each queue, taken out for the interleaving decision; the buffers
  // grow to the largest packet seen.
  std::vector<uint8_t> head[2];
  bool have[2] = {false, false};
  const bool exists[2] = {m_pStream[kVideo] != nullptr, m_pStream[kAudio] != nullptr};
  const bool both = exists[0] && exists[1];
  av::PacketPtr packet(av_packet_alloc());
  AVPacket* pkt = packet.get();
  AVFormatContext* format = m_pFormat.get();

  auto start = std::chrono::steady_clock::now();
  if (delayMs > 0) {
    std::unique_lock<std::mutex> lock(m_MuxWakeLock);
    m_MuxWake.wait_until(lock, start + std::chrono::milliseconds(delayMs), [this] { return m_bStop.load(); });
    start = std::chrono::steady_clock::now();
  }
  int64_t firstMs = INT64_MIN;
  // Shift of every stream so that no time stamp is negative: x264 hands its first packet
  // over with a negative DTS (B-frame delay) after audio has already started at 0. Both
  // streams move by the same amount, decided by the first video packet before anything is
  // written.
  int64_t shiftUs = exists[0] ? INT64_MIN : 0;
  int64_t shift[2] = {0, 0};
  auto decideShift = [&](int64_t videoDts) {
    AVRational tb[2] = {exists[0] ? m_pStream[kVideo]->time_base : AVRational{1, 1000},
                        exists[1] ? m_pStream[kAudio]->time_base : AVRational{1, 1000}};
    shiftUs = videoDts < 0 ? av_rescale_q_rnd(-videoDts, tb[0], AV_TIME_BASE_Q, AV_ROUND_UP) : 0;
    for (int k = 0; k < 2; ++k)
      shift[k] = av_rescale_q_rnd(shiftUs, AV_TIME_BASE_Q, tb[k], AV_ROUND_UP);
    if (shiftUs > 0)
      CodecLog().Write(LOG_TRACE, "%s, first video dts %lld: all streams shifted by %lld us\r\n", kMuxFn,
                       (long long)videoDts, (long long)shiftUs);
  };

  auto take = [&](int k) {
    if (have[k]) return true;
    Ring& ring = m_Ring[k];
    RingLocked lock(ring.lock);
    uint32_t len = static_cast<uint32_t>(head[k].size());
    have[k] = ring.queue->Get(head[k].data(), &len);
    // A packet larger than the buffer stays queued and tells its size.
    if (!have[k] && len > head[k].size() && FitPacketBuffer(head[k], len)) {
      len = static_cast<uint32_t>(head[k].size());
      have[k] = ring.queue->Get(head[k].data(), &len);
    }
    return have[k];
  };
  auto write = [&](int k) {
    QUEUED_PACKET q;
    memcpy(&q, head[k].data(), sizeof(q));
    have[k] = false;
    if (m_bWriteFailed) return;
    if (delayMs > 0) {
      if (firstMs == INT64_MIN) firstMs = q.ms;
      auto due = start + std::chrono::milliseconds(q.ms - firstMs);
      std::unique_lock<std::mutex> lock(m_MuxWakeLock);
      m_MuxWake.wait_until(lock, due, [this] { return m_bStop.load(); });
    }
    pkt->data = head[k].data() + sizeof(q);
    pkt->size = q.size;
    pkt->pts = q.pts + shift[k];
    pkt->dts = q.dts + shift[k];
    pkt->duration = q.duration;
    pkt->flags = q.flags;
    pkt->stream_index = m_pStream[k]->index;
    int ret = both ? av_interleaved_write_frame(format, pkt) : av_write_frame(format, pkt);
    if (ret >= 0 && format->pb && format->pb->error < 0) ret = format->pb->error;
    if (ret < 0) {
      CodecLog().Write(LOG_ERROR, k == 0 ? "Write Video Frame Failed! ret = %d\r\n" : "Write Audio Frame Failed! ret = %d\r\n",
                       ret);
      m_bWriteFailed = true;
    } else {
      CodecLog().Write(LOG_DETAIL, k == 0 ? "Mux video packet,pts = %lld \r\n" : "Mux audio packet,pts = %lld \r\n",
                       (long long)q.pts);
      m_llWritten[k] = q.ms;
      ++m_nWrittenPackets[k];
    }
  };
  auto headMs = [&](int k, int64_t* queued) {
    QUEUED_PACKET q;
    memcpy(&q, head[k].data(), sizeof(q));
    if (queued) *queued = q.queuedMs;
    return q.ms;
  };

  for (;;) {
    const bool stopping = m_bStop;
    bool wrote = false;
    take(0);
    take(1);
    if (shiftUs == INT64_MIN) {
      // Nothing is written until the first video packet has been encoded.
      if (have[0]) {
        QUEUED_PACKET q;
        memcpy(&q, head[0].data(), sizeof(q));
        decideShift(q.dts);
      } else if (stopping) {
        decideShift(0);
      }
    }
    if (shiftUs == INT64_MIN) {
    } else if (have[0] && have[1]) {
      write(headMs(0, nullptr) <= headMs(1, nullptr) ? 0 : 1);
      wrote = true;
    } else {
      for (int k = 0; k < 2 && !wrote; ++k) {
        if (!have[k]) continue;
        int64_t queued = 0;
        headMs(k, &queued);
        // Wait for the other stream only up to a bounded lag.
        if (!exists[1 - k] || stopping || NowMs() - queued >= kMaxLagMs) {
          write(k);
          wrote = true;
        }
      }
    }
    if (wrote) continue;
    if (stopping && !have[0] && !have[1]) break;
    std::unique_lock<std::mutex> lock(m_MuxWakeLock);
    m_MuxWake.wait_for(lock, std::chrono::milliseconds(20));
  }
  if (both && !m_bWriteFailed && av_interleaved_write_frame(format, nullptr) < 0) m_bWriteFailed = true;
  if (exists[0] && m_nWrittenPackets[0] == 0 && !m_bWriteFailed) {
    // A recording without its video track is a failed one, whatever else was written.
    CodecLog().Write(LOG_ERROR, "%s, no video packet was written: the output failed\r\n", kMuxFn);
    m_bWriteFailed = true;
  }
  CodecLog().Write(LOG_TRACE, "Video packet Flushed.\r\n");
  CodecLog().Write(LOG_TRACE, "Audio packet Flushed.\r\n");
  CodecLog().Write(LOG_TRACE, "%s Exit.\r\n", kMuxFn);
}

void CPacketMuxer::StopThread() {
  if (!m_MuxThread.joinable()) return;
  m_bStop = true;
  m_MuxWake.notify_all();
  m_MuxThread.join();
}

void CPacketMuxer::Close() {
  StopThread();
  if (m_pFormat) {
    // No trailer for a header that was never written (a start that failed before it).
    if (m_bHeaderWritten && av_write_trailer(m_pFormat.get()) < 0) m_bWriteFailed = true;
    m_bHeaderWritten = false;
    if (m_pOutletIO) {
      avio_flush(m_pOutletIO.get());
      ProtocolLocked lock(s_ProtocolLock);
      if (m_pOutlet) m_pOutlet->Close();
    } else if (m_bFileOpen) {
      avio_closep(&m_pFormat->pb);
    }
    m_pFormat->pb = nullptr;
  }
  m_bFileOpen = false;
  m_pStream[kVideo] = m_pStream[kAudio] = nullptr;
  m_pFormat.reset();
  m_pOutletIO.reset();
  for (auto& b : m_PutBuffer) std::vector<uint8_t>().swap(b);
  for (Ring& ring : m_Ring) {
    RingLocked lock(ring.lock);
    ring.queue.reset();
  }
  DestroyOutletStream();
}
