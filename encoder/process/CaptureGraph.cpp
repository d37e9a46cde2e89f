#include "encoder/process/CaptureGraph.h"

#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#include "base/com/FileCom.h"
#include "base/graph/GraphHelpers.h"
#include "base/log/AppLog.h"
#include "outside/filters/AudMix/IAudMix.h"
#include "outside/filters/AudSrc/IAudSrc.h"
#include "outside/filters/MicSrc/IMicSrc.h"
#include "outside/filters/SampGrab/ISampGrab.h"
#include "outside/filters/VirtSrc/IVirtSrc.h"
#include "platform/media/system/system.h"
#include "platform/win/funcname.h"
#include "platform/win/module.h"
#include "platform/win/text.h"

namespace {

// Bytes of one picture of the layout, or 0 for an unknown one.
uint64_t PictureBytes(int picType, int width, int height) {
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  switch (picType) {
    case PIC_RGB24: return pixels * 3;
    case PIC_RGB32: return pixels * 4;
    case PIC_YUV420: return pixels * 3 / 2;
    case PIC_UYVY:
    case PIC_YUY2: return pixels * 2;
    default: return 0;
  }
}

AVPixelFormat ScalerFormat(int picType) {
  switch (picType) {
    case PIC_RGB24: return AV_PIX_FMT_BGR24;
    case PIC_RGB32: return AV_PIX_FMT_BGRA;
    case PIC_YUV420: return AV_PIX_FMT_YUV420P;
    case PIC_UYVY: return AV_PIX_FMT_UYVY422;
    case PIC_YUY2: return AV_PIX_FMT_YUYV422;
    default: return AV_PIX_FMT_NONE;
  }
}

const char* const kConversionLog[] = {"%s  RGB24  ->  YUV420  !", "%s  RGB32  ->  YUV420  !", nullptr,
                                      "%s  UYVY  ->  YUV420  !", "%s  YUY2  ->  YUV420  !"};

}  // namespace

// Hands what a grabber reports to the graph's IONFRAME operations.
class CCaptureGraph::CGrabAdapter : public ISampGrabCallback {
 public:
  explicit CGrabAdapter(IONFRAME* target) : m_target(target) {}
  virtual ~CGrabAdapter() = default;
  int OnVideoFormat(const GRAB_VIDEO_FORMAT* f) override {
    if (!f) return -1;
    VIDEO_PARAM p{f->nBitrate, f->nBitrate, f->nFrameRate, f->nWidth, f->nHeight, f->nPicType};
    return m_target->SetGrabVideoParam(&p);
  }
  int OnAudioFormat(const GRAB_AUDIO_FORMAT* f) override {
    if (!f) return -1;
    AUDIO_PARAM p{f->nBitrate, f->nChannels, f->nSamplesPerSec, f->nBitsPerSample};
    return m_target->SetGrabAudioParam(&p);
  }
  int OnSample(GRAB_SAMPLE* s) override {
    if (!s) return -1;
    CODEC_FRAME frame{s->nType == GRAB_SAMPLE_AUDIO ? CODEC_FRAME_AUDIO : CODEC_FRAME_VIDEO, 0, s->llTimeStamp,
                      s->llDuration, s->uiLength, s->pData};
    return m_target->OnFrame(&frame);
  }

 private:
  IONFRAME* m_target;
};

CCaptureGraph::CCaptureGraph() = default;

CCaptureGraph::~CCaptureGraph() {
  Stop();
  DestroyFilterGraph();
  FreeConversion();
}

void CCaptureGraph::SetCodec(IMivLiveCodec* codec) { m_pCodec = codec; }

void CCaptureGraph::SetMicrophoneName(const WCHAR* name) {
  m_szMicrophone.clear();
  if (!name) return;
  for (size_t i = 0; i < 260 && name[i]; ++i) m_szMicrophone.push_back(name[i]);
}

void CCaptureGraph::SetVideoSourceFormat(int width, int height, int bpp, int frameRate) {
  m_nWidth = width;
  m_nHeight = height;
  m_nBpp = bpp;
  m_nFrameRate = frameRate;
}

int CCaptureGraph::Start() {
  std::lock_guard<std::mutex> g(m_csLock);
  if (m_hWorkerThread.joinable()) return 0;
  m_bStop = false;
  m_bFinished = false;
  m_bInitFailed = false;
  try {
    m_hWorkerThread = std::thread(&CCaptureGraph::WorkerThreadProc, this);
  } catch (const std::exception&) {
    m_bFinished = true;
    g_AppLog.Write(LOG_ERROR, "m_hWorkerThread == NULL");
    return -1;
  }
  return 0;
}

int CCaptureGraph::Stop() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> g(m_csLock);
    if (!m_hWorkerThread.joinable()) return 0;
    m_bStop = true;
    worker = std::move(m_hWorkerThread);
  }
  m_cvStop.notify_all();
  worker.join();
  return 0;
}

BOOL CCaptureGraph::IsFinished() {
  std::lock_guard<std::mutex> g(m_csLock);
  return m_bFinished ? TRUE : FALSE;
}

void CCaptureGraph::WorkerThreadProc() {
  bool ok = false;
  ComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&graph))) ||
      FAILED(graph.As(IID_IMediaControl, &m_pMediaControl))) {
    g_AppLog.Write(LOG_ERROR, "%s, Create filter graph failed!", ORV_FUNCTION);
  } else {
    m_pGraphBuilder = graph;
    if (CreateCaptureStream() != 0) {
      g_AppLog.Write(LOG_ERROR, "%s:Init fail!", ORV_FUNCTION);
    } else if (FAILED(m_pMediaControl->Run())) {
      g_AppLog.Write(LOG_ERROR, "%s, Run filter graph failed!", ORV_FUNCTION);
    } else {
      ok = true;
    }
  }
  if (ok) {
    std::unique_lock<std::mutex> g(m_csLock);
    while (!m_bStop) m_cvStop.wait_for(g, std::chrono::milliseconds(200));
  } else {
    m_bInitFailed = true;
  }
  if (m_pMediaControl) m_pMediaControl->Stop();
  LONG delivered = 0, skipped = 0;
  ComPtr<IVirtSrc> source;
  if (m_pVideoSource && SUCCEEDED(m_pVideoSource.As(IID_IVirtSrc, &source)))
    source->GetFrameCounts(&delivered, &skipped);
  if (ok)
    g_AppLog.Write(LOG_TRACE, "%s, video frames delivered = %d, skipped = %d, dropped = %ld", ORV_FUNCTION, delivered,
                   skipped, m_nDropped.load());
  source.Release();
  DestroyFilterGraph();
  {
    std::lock_guard<std::mutex> g(m_csLock);
    m_bFinished = true;
  }
  g_AppLog.Write(LOG_TRACE, "%s Exit.", ORV_FUNCTION);
}

HRESULT CCaptureGraph::CreateFilter(const char* library, REFCLSID clsid, const char16_t* name, IBaseFilter** filter) {
  std::u16string folder = m_szFilterFolder;
  if (folder.empty()) {
    BSTR exe = GetExeDirectory();
    folder = exe;
    SysFreeString(exe);
  }
  std::u16string path = folder + platform::Utf8ToUtf16(platform::LibraryFileName(library));
  HMODULE module = nullptr;
  HRESULT hr = FileCoCreateInstance(path.c_str(), &module, clsid, filter);
  if (module) m_Libraries.push_back(module);
  if (FAILED(hr)) return hr;
  hr = m_pGraphBuilder->AddFilter(*filter, name);
  if (FAILED(hr)) {
    (*filter)->Release();
    *filter = nullptr;
  }
  return hr;
}

int CCaptureGraph::CreateCaptureStream() {
  if (CreateVideoStream() != 0) g_AppLog.Write(LOG_ERROR, "%s  Alert: Create video capture stream failed!", ORV_FUNCTION);
  int result = CreateAudioStream();
  if (result != 0) g_AppLog.Write(LOG_ERROR, "%s  Alert: Create audio capture stream failed!", ORV_FUNCTION);
  return result;
}

int CCaptureGraph::CreateVideoStream() {
  if (FAILED(CreateFilter("VirtSrc.dll", CLSID_VirtSrc, u"Video Capture", &m_pVideoSource))) {
    g_AppLog.Write(LOG_ERROR, "%s  Alert: fail to create picture capture filter!", ORV_FUNCTION);
    return -1;
  }
  ComPtr<IVirtSrc> source;
  if (FAILED(m_pVideoSource.As(IID_IVirtSrc, &source)) ||
      FAILED(source->SetOutputFormat(m_nWidth, m_nHeight, static_cast<WORD>(m_nBpp), m_nFrameRate)) ||
      FAILED(source->SetSourceName(kShareEncodeRGB24))) {
    g_AppLog.Write(LOG_ERROR, "%s  Alert: set picture capture format failed!", ORV_FUNCTION);
    return -1;
  }
  if (FAILED(CreateFilter("SampGrab.dll", CLSID_SampGrab, u"Video Grab Filter", &m_pVideoGrabber))) {
    g_AppLog.Write(LOG_ERROR, "%s  Alert: Add video grab filter to filter graph manager failed!", ORV_FUNCTION);
    return -1;
  }
  ComPtr<ISampGrab> grab;
  if (FAILED(m_pVideoGrabber.As(IID_ISampGrab, &grab))) {
    g_AppLog.Write(LOG_ERROR, "%s  Alert: Query grabber filter interface failed!", ORV_FUNCTION);
    return -1;
  }
  m_pVideoAdapter = std::make_unique<CGrabAdapter>(this);
  if (FAILED(grab->SetCallback(m_pVideoAdapter.get()))) {
    g_AppLog.Write(LOG_ERROR, "%s  Alert: video grabber filter set callback failed!", ORV_FUNCTION);
    return -1;
  }
  ComPtr<IPin> out = ComPtr<IPin>::Attach(GetPin(m_pVideoSource, FALSE));
  ComPtr<IPin> in = ComPtr<IPin>::Attach(GetPin(m_pVideoGrabber, TRUE));
  if (!out || !in || FAILED(m_pGraphBuilder->Connect(out, in))) {
    g_AppLog.Write(LOG_ERROR, "%s  Alert: connect video capture to video grab failed!", ORV_FUNCTION);
    return -1;
  }
  return 0;
}

int CCaptureGraph::CreateAudioStream() {
  if (FAILED(CreateFilter("AudSrc.dll", CLSID_AudSrc, u"Computer Audio Capture", &m_pComputerAudio))) {
    g_AppLog.Write(LOG_ERROR, "%s Alert: Add computer audio filter failed!", ORV_FUNCTION);
    return -1;
  }
  if (!m_szMicrophone.empty()) {
    ComPtr<IBaseFilter> mic;
    if (m_nAudioCaptureMode != 0) {
      mic = ComPtr<IBaseFilter>::Attach(FindAudioCaptureDevice(m_szMicrophone.c_str(), u""));
      g_AppLog.Write(LOG_TRACE, "%s, DShow capture mode, CreateMicrophoneAudioCaptureFilter.", ORV_FUNCTION);
      if (mic && FAILED(m_pGraphBuilder->AddFilter(mic, u"Microphone Audio Capture"))) mic.Release();
    } else {
      if (SUCCEEDED(CreateFilter("MicSrc.dll", CLSID_MicSrc, u"Microphone Audio Capture", &mic))) {
        ComPtr<IMicSrc> init;
        if (FAILED(mic.As(IID_IMicSrc, &init)) || FAILED(init->InitMicDevice(m_szMicrophone.c_str()))) {
          g_AppLog.Write(LOG_ERROR, "%s, InitMicDevice failed!", ORV_FUNCTION);
          m_pGraphBuilder->RemoveFilter(mic);
          mic.Release();
        }
      }
      g_AppLog.Write(LOG_TRACE, "%s, DSound capture mode, CreatMicDevCaptureFilter.", ORV_FUNCTION);
    }
    if (!mic) g_AppLog.Write(LOG_ERROR, "%s Alert: Add microphone audio filter failed!", ORV_FUNCTION);
    m_pMicrophone = mic;
  }
  if (FAILED(CreateFilter("AudMix.dll", CLSID_AudMix, u"Audio Mixer", &m_pAudioMixer))) {
    g_AppLog.Write(LOG_ERROR, "%s Alert: Add audio mixer filter failed!", ORV_FUNCTION);
    return -1;
  }
  {
    // Volumes that came before the mixer existed apply from its first sample on.
    std::lock_guard<std::mutex> g(m_csMixer);
    if (SUCCEEDED(m_pAudioMixer.As(IID_IAudMix, &m_pMixControl)))
      for (int i = 0; i < 2; ++i) m_pMixControl->SetVolume(i, m_fVolume[i]);
  }
  ComPtr<IVirtSrc> source;
  if (m_pVideoSource && SUCCEEDED(m_pVideoSource.As(IID_IVirtSrc, &source))) source->SetAudioMixer(m_pMixControl);
  if (FAILED(CreateFilter("SampGrab.dll", CLSID_SampGrab, u"Audio Grab Filter", &m_pAudioGrabber))) {
    g_AppLog.Write(LOG_ERROR, "%s  Alert: Add audio grab to filter graph manager failed!", ORV_FUNCTION);
    return -1;
  }
  ComPtr<ISampGrab> grab;
  if (FAILED(m_pAudioGrabber.As(IID_ISampGrab, &grab))) {
    g_AppLog.Write(LOG_ERROR, "%s  Alert: Query audio grab filter interface failed!", ORV_FUNCTION);
    return -1;
  }
  m_pAudioAdapter = std::make_unique<CGrabAdapter>(this);
  if (FAILED(grab->SetCallback(m_pAudioAdapter.get()))) {
    g_AppLog.Write(LOG_ERROR, "%s  Alert: audio grabber filter set callback failed!", ORV_FUNCTION);
    return -1;
  }
  HRESULT hr = ConnectFilters(m_pGraphBuilder, m_pComputerAudio, m_pAudioMixer);
  if (SUCCEEDED(hr) && m_pMicrophone) hr = ConnectFilters(m_pGraphBuilder, m_pMicrophone, m_pAudioMixer);
  if (SUCCEEDED(hr)) hr = ConnectFilters(m_pGraphBuilder, m_pAudioMixer, m_pAudioGrabber);
  if (FAILED(hr)) {
    g_AppLog.Write(LOG_ERROR, "%s  Alert: connect audio capture to audio grab failed!", ORV_FUNCTION);
    return -1;
  }
  return 0;
}

void CCaptureGraph::DestroyFilterGraph() {
  if (m_pMediaControl) m_pMediaControl->Stop();
  {
    std::lock_guard<std::mutex> g(m_csMixer);
    m_pMixControl.Release();
  }
  for (IBaseFilter* grabber : {m_pVideoGrabber.Get(), m_pAudioGrabber.Get()}) {
    ComPtr<ISampGrab> grab;
    if (grabber && SUCCEEDED(ComPtr<IBaseFilter>(grabber).As(IID_ISampGrab, &grab))) grab->SetCallback(nullptr);
  }
  ComPtr<IVirtSrc> source;
  if (m_pVideoSource && SUCCEEDED(m_pVideoSource.As(IID_IVirtSrc, &source))) source->SetAudioMixer(nullptr);
  source.Release();
  if (m_pGraphBuilder) {
    for (IBaseFilter* f : {m_pVideoSource.Get(), m_pComputerAudio.Get(), m_pMicrophone.Get()})
      if (f) RemoveDownstreamFilters(m_pGraphBuilder, f);
    RemoveAllFilters(m_pGraphBuilder);
  }
  m_pVideoSource.Release();
  m_pVideoGrabber.Release();
  m_pComputerAudio.Release();
  m_pMicrophone.Release();
  m_pAudioMixer.Release();
  m_pAudioGrabber.Release();
  m_pMediaControl.Release();
  m_pGraphBuilder.Release();
  m_pVideoAdapter.reset();
  m_pAudioAdapter.reset();
  FreeConversion();
  for (HMODULE m : m_Libraries) CoFreeLibrary(m);
  m_Libraries.clear();
  m_pCodec = nullptr;
}

void CCaptureGraph::FreeConversion() {
  std::lock_guard<std::mutex> g(m_csVideo);
  if (m_pScaler) sws_freeContext(m_pScaler);
  m_pScaler = nullptr;
  m_Picture.clear();
  m_Picture.shrink_to_fit();
  m_ePicType = -1;
}

int CCaptureGraph::SetMixerVolume(int input, float volume) {
  std::lock_guard<std::mutex> g(m_csMixer);
  if (!(volume >= 0.0f && volume <= 10.0f)) return -1;
  m_fVolume[input] = volume;
  if (!m_pMixControl) return -1;
  return m_pMixControl->SetVolume(input, volume);
}

int CCaptureGraph::SetBackgroundVolume(float volume) { return SetMixerVolume(0, volume); }
int CCaptureGraph::SetMicrophoneVolume(float volume) { return SetMixerVolume(1, volume); }

int CCaptureGraph::SetGrabVideoParam(VIDEO_PARAM* param) {
  if (!param) return -1;
  std::lock_guard<std::mutex> g(m_csVideo);
  if (m_pScaler) sws_freeContext(m_pScaler);
  m_pScaler = nullptr;
  m_ePicType = -1;
  AVPixelFormat src = ScalerFormat(param->ePicType);
  if (src == AV_PIX_FMT_NONE || param->nWidth <= 0 || param->nHeight <= 0 || (param->nWidth & 1) ||
      (param->nHeight & 1)) {
    g_AppLog.Write(LOG_ERROR, "%s:No corresponding pixel format.", ORV_FUNCTION);
    return -1;
  }
  if (param->ePicType != PIC_YUV420) {
    m_pScaler = sws_getContext(param->nWidth, param->nHeight, src, param->nWidth, param->nHeight, AV_PIX_FMT_YUV420P,
                               SWS_LANCZOS, nullptr, nullptr, nullptr);
    if (!m_pScaler) {
      g_AppLog.Write(LOG_ERROR, "%s:No corresponding pixel format.", ORV_FUNCTION);
      return -1;
    }
    // The stream is flagged BT.709 (colormatrix of the x264 settings): convert with that matrix.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(m_pScaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  }
  m_ePicType = param->ePicType;
  m_VideoParam = *param;
  m_VideoParam.ePicType = PIC_YUV420;
  m_Picture.clear();  // allocated with the next frame at the new size
  if (IMivLiveCodec* codec = m_pCodec.load()) codec->SetVideoParam(&m_VideoParam);
  g_AppLog.Write(LOG_TRACE, "%s  nWidth = %d  nHeight = %d  nFrameRate = %d  nPixelFormat = %d", ORV_FUNCTION,
                 param->nWidth, param->nHeight, param->nFrameRate, param->ePicType);
  return 0;
}

int CCaptureGraph::SetGrabAudioParam(AUDIO_PARAM* param) {
  if (!param || !param->nBitrate || !param->nChannels || !param->nSamplesPerSec || !param->wBitsPerSample) {
    g_AppLog.Write(LOG_ERROR, "%s:Error audio parameter", ORV_FUNCTION);
    return -1;
  }
  m_AudioParam = *param;
  if (IMivLiveCodec* codec = m_pCodec.load()) codec->SetAudioParam(&m_AudioParam);
  g_AppLog.Write(LOG_TRACE, "%s  nBitrate = %d  nChannels = %d  nSamplesPerSec = %d  wBitsPerSample = %d",
                 ORV_FUNCTION, param->nBitrate, param->nChannels, param->nSamplesPerSec, param->wBitsPerSample);
  return 0;
}

void CCaptureGraph::Drop(const CODEC_FRAME* frame, const char* why) {
  long n = ++m_nDropped;
  // The first drops, then one line in a hundred.
  if (n <= 10 || n % 100 == 0)
    g_AppLog.Write(LOG_ERROR, "%s, video frame dropped (%s): length = %u, dropped so far = %ld", ORV_FUNCTION, why,
                   frame->uiLength, n);
}

int CCaptureGraph::OnFrame(CODEC_FRAME* frame) {
  if (!frame) return -1;
  g_AppLog.Write(LOG_DETAIL, "%s,Frame: type = %d  timestamp= %lld llDuration= %lld", ORV_FUNCTION, frame->nType,
                 static_cast<long long>(frame->llTimeStamp), static_cast<long long>(frame->llDuration));
  int64_t unset = -1;
  if (m_nEncodeRefTimeStamp.compare_exchange_strong(unset, frame->llTimeStamp))
    g_AppLog.Write(LOG_TRACE, "%s, m_nEncodeRefTimeStamp == %lld!", ORV_FUNCTION,
                   static_cast<long long>(frame->llTimeStamp));
  const int64_t ref = m_nEncodeRefTimeStamp.load();

  CODEC_FRAME out = *frame;
  out.llTimeStamp = frame->llTimeStamp >= ref ? frame->llTimeStamp - ref : 0;
  std::unique_lock<std::mutex> video(m_csVideo, std::defer_lock);
  if (frame->nType == CODEC_FRAME_VIDEO) {
    // The composed picture is progressive: deinterlacing it would only blur it.
    out.dwFlags |= CODEC_FRAME_NO_DEINTERLACE;
    video.lock();
    if (m_ePicType < 0) {
      Drop(frame, "no format yet");
      return 0;
    }
    const int w = m_VideoParam.nWidth, h = m_VideoParam.nHeight;
    if (!frame->pData || frame->uiLength != PictureBytes(m_ePicType, w, h)) {
      Drop(frame, "length does not match the format");
      return 0;
    }
    if (m_ePicType != PIC_YUV420) {
      const size_t yuvBytes = size_t(w) * h * 3 / 2;
      if (m_Picture.size() != yuvBytes) {
        try {
          m_Picture.assign(yuvBytes, 0);
        } catch (const std::bad_alloc&) {
          g_AppLog.Write(LOG_ERROR, "%s:Error alloc YUV420P picture, out of memory.", ORV_FUNCTION);
          return -1;
        }
      }
      uint8_t* dst[4] = {m_Picture.data(), m_Picture.data() + size_t(w) * h, m_Picture.data() + size_t(w) * h * 5 / 4,
                         nullptr};
      int dstStride[4] = {w, w / 2, w / 2, 0};
      const uint8_t* src[4] = {frame->pData, nullptr, nullptr, nullptr};
      int srcStride[4] = {0, 0, 0, 0};
      if (m_ePicType == PIC_RGB24 || m_ePicType == PIC_RGB32) {
        // Bottom-up rows: start at the last row and walk backwards.
        const int bpp = m_ePicType == PIC_RGB24 ? 3 : 4;
        src[0] = frame->pData + size_t(h - 1) * w * bpp;
        srcStride[0] = -w * bpp;
      } else {
        srcStride[0] = w * 2;
      }
      sws_scale(m_pScaler, src, srcStride, 0, h, dst, dstStride);
      g_AppLog.Write(LOG_DETAIL, kConversionLog[m_ePicType], ORV_FUNCTION);
      out.pData = m_Picture.data();
      out.uiLength = static_cast<uint32_t>(yuvBytes);
    }
  }
  IMivLiveCodec* codec = m_pCodec.load();
  if (!codec) return 0;
  int ret = codec->Encode(&out);
  if (ret == 0) {
    m_bCodecStarted = true;
  } else if (ret == MIVLIVECODEC_E_OUTPUT) {
    if (!m_bCodecFailed.exchange(true))
      g_AppLog.Write(LOG_ERROR, "%s, the codec's output failed: the recording or stream is lost", ORV_FUNCTION);
  } else if (!m_bCodecStarted.load() && !m_bCodecFailed.exchange(true)) {
    g_AppLog.Write(LOG_ERROR, "%s, the codec could not start: %d", ORV_FUNCTION, ret);
  }
  return 0;
}
