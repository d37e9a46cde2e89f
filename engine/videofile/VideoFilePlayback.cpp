#include "engine/videofile/VideoFilePlayback.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <system_error>

#include "base/log/AppLog.h"
#include "platform/win/debug.h"

CVideoFilePlayback::CVideoFilePlayback(const char* path, PLAYBACK_HOOKS hooks) : m_Hooks(std::move(hooks)) {
  if (path && strlen(path) < sizeof(m_szPath)) strcpy(m_szPath, path);
}

CVideoFilePlayback::~CVideoFilePlayback() {
  m_bWorkerStop = true;
  Wake();
  if (m_hWorkerThread.joinable()) m_hWorkerThread.join();
  StopPlayback();
  m_pAudioPlayback.reset();
  m_pDecoder.reset();
  sws_freeContext(m_pSwsCtx);
}

int CVideoFilePlayback::Init() {
  const char* name = "CVideoFilePlayback::Init";
  m_pDecoder = std::make_unique<CFileDecoder>();
  if (m_pDecoder->OpenFile(m_szPath) != 0) {
    ORV_LOG(LOG_TRACE, "%s, Fail to open file.", name);
    m_pDecoder.reset();  // never read from a decoder that did not open
    return -1;
  }
  // The picture, its size and its scaler change together under the picture lock.
  std::lock_guard<std::mutex> picture(m_csPicture);
  m_VideoParam = VIDEO_PARAM{};
  m_AudioParam = AUDIO_PARAM{};
  m_pDecoder->GetVideoAudioParam(&m_VideoParam, &m_AudioParam);
  const int W = m_VideoParam.nWidth, H = m_VideoParam.nHeight;

  m_Picture.assign(static_cast<size_t>(std::max(W, 0)) * std::max(H, 0) * 3, 0);
  m_pSwsCtx = W > 0 && H > 0 ? sws_getCachedContext(m_pSwsCtx, W, H, AV_PIX_FMT_YUV420P, W, H, AV_PIX_FMT_BGR24,
                                                    SWS_FAST_BILINEAR, nullptr, nullptr, nullptr)
                             : nullptr;
  if (!m_pSwsCtx) {
    ORV_LOG(LOG_TRACE, "%s, sws_getContext fail.", name);
    return -1;
  }

  std::lock_guard<std::mutex> videoRing(m_csVideoRing);
  std::lock_guard<std::mutex> audioRing(m_csAudioRing);
  m_pVideoRing.reset(new (std::nothrow) CCirclePkg(kVideoRingSize, kVideoMaxRecord));
  m_pAudioRing.reset(new (std::nothrow) CCirclePkg(kAudioRingSize, kAudioMaxRecord));
  if (!m_pVideoRing || !m_pAudioRing || m_pVideoRing->Capacity() == 0 || m_pVideoRing->GetFreeSize() == 0 ||
      m_pAudioRing->GetFreeSize() == 0)
    return -1;
  m_pVideoRing->SetOverflowMode(CCirclePkg::OVERFLOW_REFUSE);
  m_pAudioRing->SetOverflowMode(CCirclePkg::OVERFLOW_REFUSE);
  // Kept from pass to pass.
  m_VideoPacketBuffer.resize(kVideoMaxRecord);
  m_AudioPacketBuffer.resize(kAudioMaxRecord);

  // The sound output stays from pass to pass while the format is the same.
  WAVEFORMATEX wf{};
  if (m_pDecoder->HasAudio())
    wf = MakePcmWaveFormat(m_AudioParam.nChannels, m_AudioParam.nSamplesPerSec, m_AudioParam.wBitsPerSample);
  if (!m_pAudioPlayback || memcmp(&wf, &m_AudioFormat, sizeof(wf)) != 0) {
    m_pAudioPlayback.reset();
    m_AudioFormat = wf;
    if (wf.nChannels > 0) {
      if (m_Hooks.makeAudio) {
        m_pAudioPlayback = m_Hooks.makeAudio(wf);
      } else {
        auto audio = std::make_unique<CAudioPlayback>(&wf);
        audio->DestroyGraph();
        audio->CreateAudioRenderGraph();
        m_pAudioPlayback = std::move(audio);
      }
    }
  }
  return 0;
}

int CVideoFilePlayback::Start() {
  if (m_hWorkerThread.joinable()) return -1;
  if (Init() != 0) {
    ORV_LOG(LOG_TRACE, "%s, Initialize fail!", "CVideoFilePlayback::Start");
    return -1;
  }
  m_bWorkerStop = false;
  m_bEndOfFile = 0;
  m_bWorkerRunning = true;
  try {
    m_hWorkerThread = std::thread(&CVideoFilePlayback::WorkerThreadProc, this);
  } catch (const std::system_error&) {
    m_bWorkerRunning = false;
    ORV_LOG(LOG_ERROR, "m_hWorkerThread == NULL");
    return -1;
  }
  return 0;
}

int CVideoFilePlayback::GetFrame(BYTE* target, unsigned size) {
  std::lock_guard<std::mutex> g(m_csPicture);
  const int W = m_VideoParam.nWidth, H = m_VideoParam.nHeight;
  const size_t row = static_cast<size_t>(W) * 3;
  const size_t stride = (row + 3) & ~size_t(3);
  if (!target || W <= 0 || H <= 0 || size < stride * H || m_Picture.size() < row * H) return -7;
  for (int y = 0; y < H; ++y) memcpy(target + stride * y, m_Picture.data() + row * y, row);
  return 0;
}

void CVideoFilePlayback::Wake() {
  { std::lock_guard<std::mutex> g(m_csWait); }
  m_cvWait.notify_all();
}

bool CVideoFilePlayback::Sleep(unsigned ms, const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> g(m_csWait);
  return !m_cvWait.wait_for(g, std::chrono::milliseconds(ms), [&] { return stop.load(); });
}

bool CVideoFilePlayback::WaitForStamp(CQPCTimer& timer, int64_t llDue, const std::atomic<bool>& stop, bool bResync) {
  const char* name = "CVideoFilePlayback::WaitForStamp";
  for (;;) {
    if (stop) return false;
    LONGLONG now = 0;
    if (timer.GetDur100NSFromStart(&now) != 0 && now == 0) {
      ORV_LOG(LOG_ERROR, "%s GetDur100NSFromStart fail.", name);
      return true;
    }
    const int64_t due = llDue - m_llJumpOffset.load();
    if (now >= due) return true;
    const int64_t gap = due - now;
    if (gap > kResyncGap) {
      if (bResync) m_llJumpOffset.fetch_add(gap);
      return true;
    }
    // Short slices: a stop is seen at once, and the last slice ends close to the stamp.
    std::unique_lock<std::mutex> g(m_csWait);
    m_cvWait.wait_for(g, std::chrono::microseconds(std::min<int64_t>(gap / 10, 20000)), [&] { return stop.load(); });
  }
}

bool CVideoFilePlayback::QueuePacket(bool bVideo, const AVPacket* packet, uint32_t uiKind, bool* pStarted,
                                     CQPCTimer* timer) {
  std::mutex& lock = bVideo ? m_csVideoRing : m_csAudioRing;
  std::unique_ptr<CCirclePkg>& ring = bVideo ? m_pVideoRing : m_pAudioRing;
  const uint32_t payload = packet ? static_cast<uint32_t>(std::max(packet->size, 0)) : 0;
  const uint64_t need = uint64_t(sizeof(PACKET_RECORD)) + payload;
  {
    std::lock_guard<std::mutex> g(lock);
    if (!ring) return false;
    if (need > ring->MaxPacket()) {
      ORV_LOG(LOG_ERROR, "%s packet of %u bytes dropped.", "CVideoFilePlayback::QueuePacket", payload);
      return false;
    }
  }
  if (m_StageBuffer.size() < need) m_StageBuffer.resize(need);
  PACKET_RECORD hdr{};
  if (packet) {
    hdr.llPts = packet->pts;
    hdr.llDts = packet->dts;
    hdr.llDuration = packet->duration;
    hdr.nFlags = packet->flags;
    hdr.nStreamIndex = packet->stream_index;
  } else {
    hdr.nStreamIndex = m_pDecoder->VideoStreamIndex();
  }
  hdr.uiSize = payload;
  hdr.uiKind = uiKind;
  memcpy(m_StageBuffer.data(), &hdr, sizeof(hdr));
  if (payload) memcpy(m_StageBuffer.data() + sizeof(hdr), packet->data, payload);
  for (;;) {
    {
      std::lock_guard<std::mutex> g(lock);
      if (!ring) return false;
      if (ring->Put(m_StageBuffer.data(), static_cast<uint32_t>(need))) return true;
    }
    // Full: playback takes from it once it runs.
    if (!*pStarted) {
      StartPlayback(timer);
      *pStarted = true;
    }
    if (!Sleep(10, m_bWorkerStop)) return false;
  }
}

void CVideoFilePlayback::StartPlayback(CQPCTimer* timer) {
  if (timer->m_bValid) timer->Start();
  m_StartClock = *timer;
  m_bVideoStop = false;
  m_bAudioStop = false;
  try {
    m_hVideoThread = std::thread(&CVideoFilePlayback::StreamThreadProc, this, true);
    m_hAudioThread = std::thread(&CVideoFilePlayback::StreamThreadProc, this, false);
  } catch (const std::system_error&) {
    ORV_LOG(LOG_ERROR, "%s stream thread not started.", "CVideoFilePlayback::StartPlayback");
  }
  if (m_pAudioPlayback) m_pAudioPlayback->Run();
}

void CVideoFilePlayback::StopPlayback() {
  if (m_pAudioPlayback) m_pAudioPlayback->Stop();
  m_bVideoStop = true;
  m_bAudioStop = true;
  Wake();
  if (m_hVideoThread.joinable()) m_hVideoThread.join();
  if (m_hAudioThread.joinable()) m_hAudioThread.join();
}

bool CVideoFilePlayback::RingsIdle() {
  uint32_t len = 0;
  {
    std::lock_guard<std::mutex> g(m_csVideoRing);
    if ((m_pVideoRing && m_pVideoRing->PeekLength(&len)) || m_bVideoBusy) return false;
  }
  std::lock_guard<std::mutex> g(m_csAudioRing);
  return !((m_pAudioRing && m_pAudioRing->PeekLength(&len)) || m_bAudioBusy);
}

void CVideoFilePlayback::WorkerThreadProc() {
  const char* name = "CVideoFilePlayback::WorkerThreadProc";
  ORV_LOG(LOG_TRACE, "%s Start.", name);
  AVPacket* packet = av_packet_alloc();
  int nPass = 0;
  while (packet && !m_bWorkerStop) {
    if (m_bEndOfFile) {
      m_bEndOfFile = 0;
      if (Init() != 0) {
        // The file is gone or changed: the last picture stays.
        ORV_LOG(LOG_ERROR, "%s, reopen fail, playback ends.", name);
        break;
      }
    }
    if (m_Hooks.onPassStart) m_Hooks.onPassStart(++nPass);
    CQPCTimer timer;
    int64_t base = 0;
    bool started = false;
    m_llJumpOffset = 0;
    while (!m_bWorkerStop) {
      int audio = -1;
      int64_t t = 0;
      if (m_pDecoder->GetNextPacket(packet, &audio, &t) != 0) {
        ORV_LOG(LOG_TRACE, "%s, GetNextPacket fail or end of file!", name);
        m_bEndOfFile = 1;
        break;
      }
      if (audio == 0) {
        if (!started) {
          base = t;
        } else if (!WaitForStamp(timer, t - base, m_bWorkerStop, false)) {
          break;
        }
        QueuePacket(true, packet, PACKET_KIND_DATA, &started, &timer);
      } else if (audio == 1) {
        QueuePacket(false, packet, PACKET_KIND_DATA, &started, &timer);
      }
      if (!started && audio >= 0 && t >= kStartMark) {
        StartPlayback(&timer);
        started = true;
      }
      av_packet_unref(packet);
    }
    av_packet_unref(packet);
    if (m_bWorkerStop) break;
    // A short file plays from the end of its reading.
    if (!started) {
      StartPlayback(&timer);
      started = true;
    }
    if (m_pDecoder->HasVideo()) QueuePacket(true, nullptr, PACKET_KIND_END, &started, &timer);
    while (!RingsIdle() && Sleep(kDrainPollMs, m_bWorkerStop)) {
    }
    if (m_bWorkerStop) break;
    StopPlayback();
  }
  StopPlayback();
  av_packet_free(&packet);
  m_bWorkerRunning = false;
  ORV_LOG(LOG_TRACE, "%s Exit.", name);
}

bool CVideoFilePlayback::PreparePicture(const CODEC_FRAME& frame) {
  const int W = m_VideoParam.nWidth, H = m_VideoParam.nHeight;
  uint8_t* src[4] = {};
  int srcStride[4] = {};
  if (W <= 0 || H <= 0 ||
      frame.uiLength < static_cast<uint32_t>(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, W, H, 1)) ||
      av_image_fill_arrays(src, srcStride, frame.pData, AV_PIX_FMT_YUV420P, W, H, 1) < 0)
    return false;
  m_NextPicture.resize(static_cast<size_t>(W) * H * 3);
  // Bottom-up: the last row first, walking upwards.
  uint8_t* dst[4] = {m_NextPicture.data() + static_cast<size_t>(H - 1) * W * 3};
  int dstStride[4] = {-W * 3};
  return sws_scale(m_pSwsCtx, src, srcStride, 0, H, dst, dstStride) == H;
}

void CVideoFilePlayback::ShowPicture(int64_t llTimeStamp, CQPCTimer& timer) {
  {
    std::lock_guard<std::mutex> g(m_csPicture);
    if (m_Picture.size() != m_NextPicture.size()) return;
    m_Picture.swap(m_NextPicture);
  }
  if (m_Hooks.onPicture) {
    LONGLONG now = 0;
    timer.GetDur100NSFromStart(&now);
    m_Hooks.onPicture(llTimeStamp, now + m_llJumpOffset.load());
  }
}

void CVideoFilePlayback::StreamThreadProc(bool bVideo) {
  const char* name = bVideo ? "CVideoFilePlayback::VideoThread" : "CVideoFilePlayback::AudioThread";
  ORV_LOG(LOG_TRACE, "%s Start.", name);
  std::atomic<bool>& stop = bVideo ? m_bVideoStop : m_bAudioStop;
  std::atomic<bool>& busy = bVideo ? m_bVideoBusy : m_bAudioBusy;
  std::mutex& lock = bVideo ? m_csVideoRing : m_csAudioRing;
  std::unique_ptr<CCirclePkg>& ring = bVideo ? m_pVideoRing : m_pAudioRing;
  std::vector<BYTE>& buffer = bVideo ? m_VideoPacketBuffer : m_AudioPacketBuffer;
  CQPCTimer timer = m_StartClock;
  AVPacket* packet = av_packet_alloc();
  CODEC_FRAME frame{};
  std::vector<uint8_t> data;
  while (packet && !stop) {
    uint32_t len = static_cast<uint32_t>(buffer.size());
    bool got = false;
    {
      std::lock_guard<std::mutex> g(lock);
      got = ring && ring->Get(buffer.data(), &len);
      busy = got;
    }
    if (!got) {
      Sleep(kEmptyRingSleepMs, stop);
      continue;
    }
    PACKET_RECORD hdr{};
    if (len < sizeof(hdr)) continue;
    memcpy(&hdr, buffer.data(), sizeof(hdr));
    if (hdr.uiSize != len - sizeof(hdr)) continue;
    av_packet_unref(packet);
    if (hdr.uiKind == PACKET_KIND_DATA) {
      packet->data = buffer.data() + sizeof(hdr);
      packet->size = static_cast<int>(hdr.uiSize);
      packet->pts = hdr.llPts;
      packet->dts = hdr.llDts;
      packet->duration = hdr.llDuration;
      packet->flags = hdr.nFlags;
      packet->stream_index = hdr.nStreamIndex;
    } else {
      // The end of the file: what the decoder still holds comes out.
      packet->stream_index = hdr.nStreamIndex;
    }
    for (;;) {
      int ret = m_pDecoder->DecodeFrameInto(packet, &frame, &data);
      if (ret < 0) {
        platform::OutputDebugString(bVideo ? "CVideoFilePlayback::VideoThread Decode video frame fail.\n"
                                           : "CVideoFilePlayback::AudioThread Decode audio frame fail.\n");
      } else if (ret == 0 && frame.uiLength) {
        // A picture is converted before its time, so that at its time only a swap is left.
        const bool ready = bVideo && PreparePicture(frame);
        if (ready && m_Hooks.onPictureReady) {
          LONGLONG now = 0;
          timer.GetDur100NSFromStart(&now);
          m_Hooks.onPictureReady(frame.llTimeStamp, now + m_llJumpOffset.load());
        }
        if (WaitForStamp(timer, frame.llTimeStamp, stop, true)) {
          if (ready) {
            ShowPicture(frame.llTimeStamp, timer);
          } else if (!bVideo && m_pAudioPlayback) {
            AUDIO_SAMPLES samples{frame.pData, frame.uiLength, frame.llTimeStamp};
            m_pAudioPlayback->DeliverFrame(&samples);
          }
        }
      }
      if (hdr.uiKind != PACKET_KIND_END || ret != 0 || frame.uiLength == 0 || stop) break;
    }
  }
  busy = false;
  av_packet_free(&packet);
  ORV_LOG(LOG_TRACE, "%s Exit.", name);
}
