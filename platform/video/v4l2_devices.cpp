#include "platform/video/v4l2_devices.h"

#include "platform/media/baseclasses.h"
#include "platform/win/text.h"

#include <chrono>
#include <thread>

namespace platform::video {
namespace {

using media::CBaseFilter;
using media::CBasePin;
using media::CMediaType;
using media::CSourceStream;

GUID SubtypeOf(uint32_t fourcc) {
  switch (fourcc) {
    case kFormatYUYV:
      return MEDIASUBTYPE_YUY2;
    case kFormatMJPEG:
      return MEDIASUBTYPE_MJPG;
    case kFormatDV:
      return MEDIASUBTYPE_dvsd;
    case kFormatBGR24:
      return MEDIASUBTYPE_RGB24;
    default:
      return GUID_NULL;
  }
}

REFERENCE_TIME FramePeriod(const VideoFormat& f) {
  return f.fpsNum > 0 ? UNITS * std::max(1, f.fpsDen) / f.fpsNum : UNITS / 30;
}

// Media type of a device format; false for formats that we do not offer.
bool ToMediaType(const VideoFormat& f, CMediaType* mt) {
  GUID sub = SubtypeOf(f.fourcc);
  if (sub == GUID_NULL || f.width <= 0 || f.height <= 0) return false;
  WORD bits = f.fourcc == kFormatYUYV ? 16 : 24;
  *mt = media::MakeVideoType(sub, f.width, f.height, bits, FramePeriod(f));
  if (f.fourcc == kFormatMJPEG || f.fourcc == kFormatDV) {
    // Compressed: variable size, at most two bytes per pixel.
    mt->bFixedSizeSamples = FALSE;
    mt->bTemporalCompression = FALSE;
    mt->lSampleSize = 0;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
    vih->bmiHeader.biSizeImage = static_cast<DWORD>(f.width) * f.height * 2;
  }
  return true;
}

class CVideoCapturePin : public CSourceStream {
 public:
  CVideoCapturePin(CBaseFilter* filter, std::shared_ptr<IVideoBackend> backend, VideoDeviceInfo device)
      : CSourceStream(filter, u"Capture"), m_backend(std::move(backend)), m_info(std::move(device)) {
    for (const auto& f : m_info.formats) {
      CMediaType mt;
      if (ToMediaType(f, &mt)) {
        m_types.push_back(mt);
        m_formats.push_back(f);
      }
    }
  }

  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0 || position >= static_cast<int>(m_types.size())) return VFW_S_NO_MORE_ITEMS;
    *mt = m_types[position];
    return S_OK;
  }

  HRESULT CheckMediaType(const CMediaType& mt) override { return Match(mt) >= 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }

  HRESULT SetMediaType(const CMediaType& mt) override {
    int i = Match(mt);
    if (i < 0) return VFW_E_TYPE_NOT_ACCEPTED;
    m_format = m_formats[i];
    return CSourceStream::SetMediaType(mt);
  }

  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
    const VIDEOINFOHEADER* vih = media::VideoInfo(m_mt);
    if (!vih) return E_UNEXPECTED;
    req->cBuffers = 4;
    req->cbBuffer = static_cast<LONG>(std::max<DWORD>(vih->bmiHeader.biSizeImage, 1));
    req->cbAlign = 16;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(req, &actual);
  }

  HRESULT OnThreadStart() override {
    std::string error;
    m_device = m_backend->Open(m_info.path, &error);
    if (!m_device || !m_device->Start(m_format, &error)) {
      m_device.reset();
      return E_FAIL;
    }
    m_period = FramePeriod(m_format);
    return S_OK;
  }
  void OnThreadDestroy() override {
    if (m_device) m_device->Stop();
    m_device.reset();
  }

  HRESULT FillBuffer(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // A live source delivers while the graph runs: until Run its stream time has no start.
    while (m_pFilter->State() != State_Running) {
      if (StopRequested()) return E_ABORT;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (;;) {
      if (StopRequested()) return E_ABORT;
      size_t bytes = 0;
      int r = m_device->ReadFrame(data, static_cast<size_t>(sample->GetSize()), &bytes, 100);
      if (r < 0) return E_FAIL;
      if (r == 0) continue;
      REFERENCE_TIME start = 0;
      if (FAILED(m_pFilter->StreamTime(&start)) || start < 0) start = 0;
      REFERENCE_TIME end = start + m_period;
      sample->SetTime(&start, &end);
      sample->SetActualDataLength(static_cast<LONG>(bytes));
      sample->SetSyncPoint(TRUE);
      return S_OK;
    }
  }

 private:
  int Match(const AM_MEDIA_TYPE& mt) const {
    const VIDEOINFOHEADER* vih = media::VideoInfo(mt);
    if (mt.majortype != MEDIATYPE_Video || !vih) return -1;
    for (size_t i = 0; i < m_formats.size(); ++i) {
      if (m_types[i].subtype == mt.subtype && vih->bmiHeader.biWidth == m_formats[i].width &&
          std::abs(vih->bmiHeader.biHeight) == m_formats[i].height)
        return static_cast<int>(i);
    }
    return -1;
  }

  std::shared_ptr<IVideoBackend> m_backend;
  VideoDeviceInfo m_info;
  std::vector<CMediaType> m_types;
  std::vector<VideoFormat> m_formats;
  VideoFormat m_format;
  REFERENCE_TIME m_period = UNITS / 30;
  std::unique_ptr<IVideoDevice> m_device;
};

class CVideoCaptureFilter : public CBaseFilter {
 public:
  CVideoCaptureFilter(std::shared_ptr<IVideoBackend> backend, const VideoDeviceInfo& device, const std::u16string& name)
      : CBaseFilter(CLSID_VideoCaptureSource, name), m_pin(this, std::move(backend), device) {}
  ~CVideoCaptureFilter() override { Stop(); }  // ends the streaming thread while the pin is whole
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

 private:
  CVideoCapturePin m_pin;
};

class CVideoDeviceProvider : public media::IDeviceProvider {
 public:
  explicit CVideoDeviceProvider(std::shared_ptr<IVideoBackend> backend) : m_backend(std::move(backend)) {}
  GUID Category() const override { return CLSID_VideoInputDeviceCategory; }
  HRESULT Enumerate(std::vector<media::DeviceRecord>* devices) override {
    devices->clear();
    for (const auto& info : m_backend->Enumerate()) {
      media::DeviceRecord d;
      d.friendlyName = Utf8ToUtf16(info.name);
      d.clsid = CLSID_VideoCaptureSource;
      d.displayName = Utf8ToUtf16(info.path);
      auto backend = m_backend;
      std::u16string friendly = d.friendlyName;
      d.create = [backend, info, friendly](IBaseFilter** f) {
        return CreateVideoCaptureFilter(backend, info, friendly, f);
      };
      devices->push_back(std::move(d));
    }
    return S_OK;
  }

 private:
  std::shared_ptr<IVideoBackend> m_backend;
};

}  // namespace

std::shared_ptr<media::IDeviceProvider> CreateVideoDeviceProvider(std::shared_ptr<IVideoBackend> backend) {
  return std::make_shared<CVideoDeviceProvider>(std::move(backend));
}

std::shared_ptr<media::IDeviceProvider> V4L2DeviceProvider() { return CreateVideoDeviceProvider(CreateV4L2Backend()); }

HRESULT CreateVideoCaptureFilter(std::shared_ptr<IVideoBackend> backend, const VideoDeviceInfo& device,
                                 const std::u16string& name, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  if (!backend) return E_INVALIDARG;
  auto* f = new (std::nothrow) CVideoCaptureFilter(std::move(backend), device, name);
  if (!f) return E_OUTOFMEMORY;
  return f->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace platform::video
