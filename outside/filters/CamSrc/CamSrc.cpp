// libCamSrc.so: the camera frame-grab filter.
#include <cstring>
#include <mutex>
#include <vector>

#include "outside/filters/CamSrc/ICamSrc.h"
#include "platform/media/baseclasses.h"
#include "platform/video/frame_convert.h"
#include "platform/video/video_device.h"

namespace {

using platform::media::CBaseFilter;
using platform::media::CBaseInputPin;
using platform::media::CBasePin;
using platform::media::CMediaType;
namespace video = platform::video;

constexpr LONG kMaxSide = 8192;

// The camera format of a media type; 0 when the filter does not take it.
uint32_t FormatOf(const AM_MEDIA_TYPE& mt, int* width, int* height) {
  const VIDEOINFOHEADER* v = platform::media::VideoInfo(mt);
  if (mt.majortype != MEDIATYPE_Video || !v) return 0;
  const LONG w = v->bmiHeader.biWidth, h = v->bmiHeader.biHeight;
  if (w <= 0 || w > kMaxSide || h == 0 || h > kMaxSide || h < -kMaxSide) return 0;
  uint32_t format = 0;
  if (mt.subtype == MEDIASUBTYPE_YUY2 && h > 0 && w % 2 == 0) format = video::kFormatYUYV;
  else if (mt.subtype == MEDIASUBTYPE_MJPG) format = video::kFormatMJPEG;
  else if (mt.subtype == MEDIASUBTYPE_RGB24 && h > 0 && v->bmiHeader.biBitCount == 24) format = video::kFormatBGR24;
  if (format) {
    *width = w;
    *height = h < 0 ? -h : h;
  }
  return format;
}

class CCamSrcFilter;

class CCamSrcPin : public CBaseInputPin {
 public:
  CCamSrcPin(CBaseFilter* filter, CCamSrcFilter* owner) : CBaseInputPin(filter, u"Input"), m_owner(owner) {}
  HRESULT CheckMediaType(const CMediaType& mt) override {
    int w, h;
    return FormatOf(mt, &w, &h) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CompleteConnect(IPin* receive) override;
  HRESULT BreakConnect() override;
  HRESULT Receive(IMediaSample* sample) override;

 private:
  CCamSrcFilter* m_owner;
};

class CCamSrcFilter : public CBaseFilter, public ICameraFrameGrabber {
 public:
  CCamSrcFilter() : CBaseFilter(CLSID_CamSrc, u"Frame Capture"), m_pin(this, this) {}
  ~CCamSrcFilter() override { Stop(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CBaseFilter::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CBaseFilter::AddRef(); }
  ULONG Release() override { return CBaseFilter::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_ICameraFrameGrabber) return GetInterface(static_cast<ICameraFrameGrabber*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  HRESULT GetCameraImageInfo(int* width, int* height) override {
    if (!width || !height) return E_POINTER;
    std::lock_guard<std::mutex> g(m_csPicture);
    *width = m_nWidth;
    *height = m_nHeight;
    return m_nWidth > 0 ? S_OK : S_FALSE;
  }

  HRESULT GetCameraImageData(BYTE* buffer, int size) override {
    if (!buffer) return E_POINTER;
    if (size < 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(m_csPicture);
    const size_t n = std::min(static_cast<size_t>(size), m_Picture.size());
    if (n) std::memcpy(buffer, m_Picture.data(), n);
    return m_bHasFrame ? S_OK : S_FALSE;
  }

  // The connection's format: the converter, the picture size and a black picture.
  HRESULT Connected(const CMediaType& mt) {
    int w = 0, h = 0;
    const uint32_t format = FormatOf(mt, &w, &h);
    if (!format || !m_Converter.Init(format, w, h)) return VFW_E_TYPE_NOT_ACCEPTED;
    std::lock_guard<std::mutex> g(m_csPicture);
    m_Work.assign(m_Converter.OutputBytes(), 0);
    m_Picture.assign(m_Converter.OutputBytes(), 0);
    m_nWidth = w;
    m_nHeight = h;
    m_bHasFrame = false;
    return S_OK;
  }

  void Disconnected() {
    std::lock_guard<std::mutex> g(m_csPicture);
    m_Converter.Uninit();
    m_nWidth = m_nHeight = 0;
    m_Picture.clear();
    m_Work.clear();
    m_bHasFrame = false;
  }

  // On the streaming thread: converts outside the lock, then swaps the newest picture in.
  HRESULT Deliver(IMediaSample* sample) {
    BYTE* data = nullptr;
    const LONG length = sample->GetActualDataLength();
    if (length <= 0 || FAILED(sample->GetPointer(&data)) || !data) return S_OK;
    if (m_Work.size() != m_Converter.OutputBytes() || m_Work.empty()) return S_OK;
    if (!m_Converter.Convert(data, static_cast<size_t>(length), m_Work.data())) return S_OK;  // a bad frame is dropped
    std::lock_guard<std::mutex> g(m_csPicture);
    if (m_Picture.size() == m_Work.size()) {
      m_Picture.swap(m_Work);
      m_bHasFrame = true;
    }
    return S_OK;
  }

 private:
  CCamSrcPin m_pin;
  video::CFrameConverter m_Converter;  // used on the streaming thread and while connecting
  std::vector<BYTE> m_Work;            // the streaming thread's picture
  std::mutex m_csPicture;
  std::vector<BYTE> m_Picture;  // the newest picture
  int m_nWidth = 0, m_nHeight = 0;
  bool m_bHasFrame = false;
};

HRESULT CCamSrcPin::CompleteConnect(IPin* receive) {
  HRESULT hr = CBaseInputPin::CompleteConnect(receive);
  if (SUCCEEDED(hr)) hr = m_owner->Connected(m_mt);
  return hr;
}

HRESULT CCamSrcPin::BreakConnect() {
  m_owner->Disconnected();
  return CBaseInputPin::BreakConnect();
}

HRESULT CCamSrcPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return m_owner->Deliver(sample);
}

HRESULT CreateCamSrc(IBaseFilter** filter) {
  auto* f = new (std::nothrow) CCamSrcFilter();
  if (!f) return E_OUTOFMEMORY;
  return f->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace

ORV_PLUGIN_CLASSES({&CLSID_CamSrc, nullptr, MadeBy<CreateCamSrc>})
