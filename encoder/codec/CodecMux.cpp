// The mux thread, stop and teardown of CMivLiveCodec.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "encoder/codec/MivLiveCodec.h"
#include "encoder/codec/QueuedPacket.h"
#include "encoder/common/ModuleLog.h"
#include "platform/win/funcname.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

void CMivLiveCodec::MuxThread() {
  CodecLog().Write(LOG_TRACE, "%s Running...\r\n", ORV_FUNCTION);
  // The head packet of each queue, taken out for the interleaving decision; the buffers
  // grow to the largest packet seen.
  std::vector<uint8_t> head[2];
  bool have[2] = {false, false};
  const bool exists[2] = {m_pVideoStream != nullptr, m_pAudioStream != nullptr};
  const bool both = exists[0] && exists[1];
  AVPacket* pkt = av_packet_alloc();

  const bool live = m_nLiveRecordType != LIVE_TYPE_RECORD;
  const int64_t delayMs = live && m_nEncodeDelayTime > 0 ? int64_t(m_nEncodeDelayTime) * 1000 : 0;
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
    AVRational tb[2] = {exists[0] ? m_pVideoStream->time_base : AVRational{1, 1000},
                        exists[1] ? m_pAudioStream->time_base : AVRational{1, 1000}};
    shiftUs = videoDts < 0 ? av_rescale_q_rnd(-videoDts, tb[0], AV_TIME_BASE_Q, AV_ROUND_UP) : 0;
    for (int k = 0; k < 2; ++k)
      shift[k] = av_rescale_q_rnd(shiftUs, AV_TIME_BASE_Q, tb[k], AV_ROUND_UP);
    if (shiftUs > 0)
      CodecLog().Write(LOG_TRACE, "%s, first video dts %lld: all streams shifted by %lld us\r\n", ORV_FUNCTION,
                       (long long)videoDts, (long long)shiftUs);
  };

  auto take = [&](int k) {
    if (have[k]) return true;
    std::lock_guard<std::mutex> lock(m_QueueLock[k]);
    uint32_t len = static_cast<uint32_t>(head[k].size());
    have[k] = m_pQueue[k]->Get(head[k].data(), &len);
    // A packet larger than the buffer stays queued and tells its size.
    if (!have[k] && len > head[k].size() && FitPacketBuffer(head[k], len)) {
      len = static_cast<uint32_t>(head[k].size());
      have[k] = m_pQueue[k]->Get(head[k].data(), &len);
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
    AVStream* st = k == 0 ? m_pVideoStream : m_pAudioStream;
    pkt->data = head[k].data() + sizeof(q);
    pkt->size = q.size;
    pkt->pts = q.pts + shift[k];
    pkt->dts = q.dts + shift[k];
    pkt->duration = q.duration;
    pkt->flags = q.flags;
    pkt->stream_index = st->index;
    int ret = both ? av_interleaved_write_frame(m_pFormat, pkt) : av_write_frame(m_pFormat, pkt);
    if (ret >= 0 && m_pFormat->pb && m_pFormat->pb->error < 0) ret = m_pFormat->pb->error;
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
  if (both && !m_bWriteFailed && av_interleaved_write_frame(m_pFormat, nullptr) < 0) m_bWriteFailed = true;
  if (exists[0] && m_nWrittenPackets[0] == 0 && !m_bWriteFailed) {
    // A recording without its video track is a failed one, whatever else was written.
    CodecLog().Write(LOG_ERROR, "%s, no video packet was written: the output failed\r\n", ORV_FUNCTION);
    m_bWriteFailed = true;
  }
  av_packet_free(&pkt);
  CodecLog().Write(LOG_TRACE, "Video packet Flushed.\r\n");
  CodecLog().Write(LOG_TRACE, "Audio packet Flushed.\r\n");
  CodecLog().Write(LOG_TRACE, "%s Exit.\r\n", ORV_FUNCTION);
}

void CMivLiveCodec::FlushEncoders() {
  if (m_pVideoCodec && avcodec_is_open(m_pVideoCodec)) {
    CodecLog().Write(LOG_TRACE, "%s: Flush Delayed Video Frames...\r\n", ORV_FUNCTION);
    avcodec_send_frame(m_pVideoCodec, nullptr);
    int got = ReceiveVideoPackets();
    CodecLog().Write(LOG_TRACE, "%s: Got Delayed Video Frames: %d.\r\n", ORV_FUNCTION, got);
  }
  if (m_pAudioCodec && avcodec_is_open(m_pAudioCodec) && m_pFifo) {
    int rest = av_audio_fifo_size(m_pFifo);
    if (rest > 0 && (m_pAudioCodec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) &&
        av_frame_make_writable(m_pAudioFrame) >= 0) {
      av_audio_fifo_read(m_pFifo, reinterpret_cast<void**>(m_pAudioFrame->data), rest);
      m_pAudioFrame->nb_samples = rest;
      m_pAudioFrame->pts = m_llNextAudioPts;
      m_llNextAudioPts += rest;
      if (avcodec_send_frame(m_pAudioCodec, m_pAudioFrame) == 0) ReceiveAudioPackets();
    }
    avcodec_send_frame(m_pAudioCodec, nullptr);
    ReceiveAudioPackets();
  }
}

void CMivLiveCodec::Stop() {
  std::lock_guard<std::recursive_mutex> lock(m_CodecLock);
  std::unique_lock<std::shared_mutex> run(m_RunLock);
  if (!m_bStarted) return;
  FlushEncoders();
  m_bStop = true;
  CodecLog().Write(LOG_ERROR, "%s: Stop Codec Thread...\r\n", ORV_FUNCTION);
  m_MuxWake.notify_all();
  if (m_MuxThread.joinable()) m_MuxThread.join();
  CodecLog().Write(LOG_TRACE, "%s: Codec Thread Stoped.\r\n", ORV_FUNCTION);
  Uninit();
  m_bStarted = false;
}

void CMivLiveCodec::Uninit() {
  if (m_MuxThread.joinable()) {
    m_bStop = true;
    m_MuxWake.notify_all();
    m_MuxThread.join();
  }
  sws_freeContext(m_pSws);
  m_pSws = nullptr;
  swr_free(&m_pSwr);
  if (m_pFormat) {
    // No trailer for a header that was never written (a start that failed before it).
    if (m_bHeaderWritten && av_write_trailer(m_pFormat) < 0) m_bWriteFailed = true;
    m_bHeaderWritten = false;
    if (m_pOutletIO) {
      avio_flush(m_pOutletIO);
      std::lock_guard<std::mutex> lock(m_ProtocolLockRef());
      if (m_pOutlet) m_pOutlet->Close();
      av_freep(&m_pOutletIO->buffer);
      avio_context_free(&m_pOutletIO);
      m_pFormat->pb = nullptr;
    } else if (!(m_pFormat->oformat->flags & AVFMT_NOFILE) && m_pFormat->pb) {
      avio_closep(&m_pFormat->pb);
    }
    avformat_free_context(m_pFormat);
    m_pFormat = nullptr;
  } else if (m_pOutletIO) {
    av_freep(&m_pOutletIO->buffer);
    avio_context_free(&m_pOutletIO);
  }
  m_pVideoStream = m_pAudioStream = nullptr;
  avcodec_free_context(&m_pVideoCodec);
  avcodec_free_context(&m_pAudioCodec);
  av_frame_free(&m_pPicture);
  av_frame_free(&m_pAdjusted);
  av_frame_free(&m_pInput);
  av_buffer_unref(&m_pInputBuf);
  for (auto& b : m_PutBuffer) std::vector<uint8_t>().swap(b);
  av_frame_free(&m_pAudioFrame);
  av_packet_free(&m_pVideoPkt);
  av_packet_free(&m_pAudioPkt);
  if (m_pFifo) av_audio_fifo_free(m_pFifo);
  m_pFifo = nullptr;
  m_pQueue[0].reset();
  m_pQueue[1].reset();
  m_Adv.Free();
  m_bLogoLoaded = false;
  DestroyOutletStream();
}

double CMivLiveCodec::GetUploadSpeed() {
  if (m_bWriteFailed) return -1;
  std::lock_guard<std::mutex> lock(m_ProtocolLockRef());
  double speed = 0;
  if (!m_pOutlet) return 0;
  // A stream whose server reports a failure (a lost or refused push) reads -1.
  return m_pOutlet->GetUploadSpeed(&speed) >= 0 ? speed : -1;
}
