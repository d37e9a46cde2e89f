// libSampGrab.so: the grabber filter.
#include <atomic>
#include <mutex>

#include "outside/filters/SampGrab/ISampGrab.h"
#include "platform/media/baseclasses.h"

namespace {

using platform::media::CBaseFilter;
using platform::media::CBaseInputPin;
using platform::media::CBasePin;
using platform::media::CMediaType;

int PicTypeOf(const AM_MEDIA_TYPE& mt) {
  if (mt.subtype == MEDIASUBTYPE_RGB24) return GRAB_PIC_RGB24;
  if (mt.subtype == MEDIASUBTYPE_RGB32) return GRAB_PIC_RGB32;
  if (mt.subtype == MEDIASUBTYPE_I420) return GRAB_PIC_I420;
  if (mt.subtype == FourCCGuid(MakeFourCC('U', 'Y', 'V', 'Y'))) return GRAB_PIC_UYVY;
  if (mt.subtype == MEDIASUBTYPE_YUY2) return GRAB_PIC_YUY2;
  return -1;
}

class CGrabFilter;

class CGrabPin : public CBaseInputPin {
 public:
  CGrabPin(CBaseFilter* filter, CGrabFilter* owner) : CBaseInputPin(filter, u"Input"), m_owner(owner) {}
  HRESULT CheckMediaType(const CMediaType& mt) override {
    if (mt.majortype == MEDIATYPE_Video) {
      const VIDEOINFOHEADER* v = platform::media::VideoInfo(mt);
      if (!v || PicTypeOf(mt) < 0 || v->bmiHeader.biWidth <= 0 || v->bmiHeader.biHeight == 0) return VFW_E_TYPE_NOT_ACCEPTED;
      return S_OK;
    }
    if (mt.majortype == MEDIATYPE_Audio && mt.subtype == MEDIASUBTYPE_PCM) {
      const WAVEFORMATEX* w = platform::media::WaveFormat(mt);
      if (!w || w->nChannels == 0 || w->nSamplesPerSec == 0 || w->wBitsPerSample == 0) return VFW_E_TYPE_NOT_ACCEPTED;
      return S_OK;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CompleteConnect(IPin* receive) override;
  HRESULT Receive(IMediaSample* sample) override;

 private:
  CGrabFilter* m_owner;
};

class CGrabFilter : public CBaseFilter, public ISampGrab {
 public:
  CGrabFilter() : CBaseFilter(CLSID_SampGrab, u"Sample Grabber"), m_pin(this, this) {}
  ~CGrabFilter() override { Stop(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CBaseFilter::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CBaseFilter::AddRef(); }
  ULONG Release() override { return CBaseFilter::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_ISampGrab) return GetInterface(static_cast<ISampGrab*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  HRESULT SetCallback(ISampGrabCallback* callback) override {
    std::lock_guard<std::mutex> g(m_csCallback);
    m_pCallback = callback;
    if (callback && m_pin.IsConnected()) SendFormat(m_pin.CurrentMediaType());
    return S_OK;
  }
  HRESULT GetSampleCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = m_nSamples.load();
    return S_OK;
  }

  void Connected(const CMediaType& mt) {
    std::lock_guard<std::mutex> g(m_csCallback);
    SendFormat(mt);
  }

  HRESULT Deliver(IMediaSample* sample) {
    ++m_nSamples;
    GRAB_SAMPLE s{};
    s.nType = m_pin.CurrentMediaType().majortype == MEDIATYPE_Audio ? GRAB_SAMPLE_AUDIO : GRAB_SAMPLE_VIDEO;
    REFERENCE_TIME start = 0, end = 0;
    if (SUCCEEDED(sample->GetTime(&start, &end))) {
      s.llTimeStamp = start;
      s.llDuration = end > start ? end - start : 0;
    }
    LONG length = sample->GetActualDataLength();
    if (length <= 0 || FAILED(sample->GetPointer(&s.pData)) || !s.pData) return S_OK;
    s.uiLength = static_cast<uint32_t>(length);
    std::lock_guard<std::mutex> g(m_csCallback);
    if (m_pCallback) m_pCallback->OnSample(&s);
    return S_OK;
  }

 private:
  // Under m_csCallback.
  void SendFormat(const CMediaType& mt) {
    if (!m_pCallback) return;
    if (mt.majortype == MEDIATYPE_Video) {
      const VIDEOINFOHEADER* v = platform::media::VideoInfo(mt);
      if (!v) return;
      GRAB_VIDEO_FORMAT f{};
      f.nBitrate = static_cast<int32_t>(v->dwBitRate);
      f.nFrameRate = v->AvgTimePerFrame > 0 ? static_cast<int32_t>((UNITS + v->AvgTimePerFrame / 2) / v->AvgTimePerFrame) : 0;
      f.nWidth = v->bmiHeader.biWidth;
      f.nHeight = v->bmiHeader.biHeight < 0 ? -v->bmiHeader.biHeight : v->bmiHeader.biHeight;
      f.nPicType = PicTypeOf(mt);
      m_pCallback->OnVideoFormat(&f);
    } else if (const WAVEFORMATEX* w = platform::media::WaveFormat(mt)) {
      GRAB_AUDIO_FORMAT f{static_cast<int32_t>(w->nAvgBytesPerSec * 8), w->nChannels,
                          static_cast<int32_t>(w->nSamplesPerSec), w->wBitsPerSample};
      m_pCallback->OnAudioFormat(&f);
    }
  }

  CGrabPin m_pin;
  std::mutex m_csCallback;
  ISampGrabCallback* m_pCallback = nullptr;
  std::atomic<LONG> m_nSamples{0};
};

HRESULT CGrabPin::CompleteConnect(IPin* receive) {
  HRESULT hr = CBaseInputPin::CompleteConnect(receive);
  if (SUCCEEDED(hr)) m_owner->Connected(m_mt);
  return hr;
}

HRESULT CGrabPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return m_owner->Deliver(sample);
}

HRESULT CreateGrabber(IBaseFilter** filter) {
  auto* f = new (std::nothrow) CGrabFilter();
  if (!f) return E_OUTOFMEMORY;
  return f->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace

ORV_PLUGIN_CLASSES({&CLSID_SampGrab, nullptr, MadeBy<CreateGrabber>})
