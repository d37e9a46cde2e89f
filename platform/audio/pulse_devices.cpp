#include "platform/audio/pulse_devices.h"

#include <cstring>

#include "platform/audio/pulse.h"
#include "platform/media/baseclasses.h"
#include "platform/win/text.h"

namespace platform::audio {
namespace {

using media::CBaseFilter;
using media::CBasePin;
using media::CMediaType;
using media::CSourceStream;

constexpr DWORD kDefaultRate = 44100;
constexpr WORD kDefaultChannels = 2;
constexpr DWORD kBlockMs = 20;

class CPulseCaptureFilter;

class CPulseCapturePin : public CSourceStream {
 public:
  CPulseCapturePin(CBaseFilter* filter, std::string source) : CSourceStream(filter, u"Capture"), m_source(std::move(source)) {}

  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position == 0) {
      *mt = media::MakePcmAudioType(kDefaultRate, kDefaultChannels, 16);
      return S_OK;
    }
    if (position == 1) {
      *mt = media::MakePcmAudioType(48000, kDefaultChannels, 16);
      return S_OK;
    }
    return VFW_S_NO_MORE_ITEMS;
  }

  HRESULT CheckMediaType(const CMediaType& mt) override {
    const WAVEFORMATEX* w = media::WaveFormat(mt);
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || !w) return VFW_E_TYPE_NOT_ACCEPTED;
    if (w->wFormatTag != WAVE_FORMAT_PCM || w->wBitsPerSample != 16 || w->nChannels < 1 || w->nChannels > 8 ||
        w->nSamplesPerSec < 8000 || w->nSamplesPerSec > 192000 || w->nBlockAlign != w->nChannels * 2)
      return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }

  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
    const WAVEFORMATEX* w = media::WaveFormat(m_mt);
    if (!w) return E_UNEXPECTED;
    req->cBuffers = 8;
    req->cbBuffer = static_cast<LONG>(BlockFrames(*w) * w->nBlockAlign);
    req->cbAlign = 16;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(req, &actual);
  }

  HRESULT OnThreadStart() override {
    const WAVEFORMATEX* w = media::WaveFormat(m_mt);
    if (!w) return E_UNEXPECTED;
    m_rate = w->nSamplesPerSec;
    m_blockAlign = w->nBlockAlign;
    m_frames = 0;
    m_first = true;
    return m_capture.Open(m_source, w->nSamplesPerSec, static_cast<uint8_t>(w->nChannels), BlockFrames(*w))
               ? S_OK
               : E_FAIL;
  }
  void OnThreadDestroy() override { m_capture.Close(); }

  HRESULT FillBuffer(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    size_t bytes = m_capture.BlockBytes();
    if (!m_capture.Read(data, bytes)) return E_FAIL;
    if (m_first) {
      // Stream time of the block's first frame: now minus the block's duration.
      REFERENCE_TIME now = 0;
      if (FAILED(m_pFilter->StreamTime(&now))) now = 0;
      m_base = now - static_cast<REFERENCE_TIME>(bytes / m_blockAlign) * UNITS / m_rate;
      if (m_base < 0) m_base = 0;
      m_first = false;
    }
    REFERENCE_TIME start = m_base + m_frames * UNITS / m_rate;
    m_frames += bytes / m_blockAlign;
    REFERENCE_TIME end = m_base + m_frames * UNITS / m_rate;
    sample->SetTime(&start, &end);
    sample->SetActualDataLength(static_cast<LONG>(bytes));
    sample->SetSyncPoint(TRUE);
    return S_OK;
  }

 private:
  static uint32_t BlockFrames(const WAVEFORMATEX& w) { return w.nSamplesPerSec * kBlockMs / 1000; }

  std::string m_source;
  CPulseCapture m_capture;
  uint32_t m_rate = kDefaultRate;
  uint32_t m_blockAlign = 4;
  int64_t m_frames = 0;
  REFERENCE_TIME m_base = 0;
  bool m_first = true;
};

class CPulseCaptureFilter : public CBaseFilter {
 public:
  CPulseCaptureFilter(const std::string& source, const std::u16string& name)
      : CBaseFilter(CLSID_PulseAudioCapture, name), m_pin(this, source) {}
  ~CPulseCaptureFilter() override { Stop(); }  // ends the streaming thread while the pin is whole
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

 private:
  CPulseCapturePin m_pin;
};

class CPulseDeviceProvider : public media::IDeviceProvider {
 public:
  GUID Category() const override { return CLSID_AudioInputDeviceCategory; }
  HRESULT Enumerate(std::vector<media::DeviceRecord>* devices) override {
    devices->clear();
    std::vector<PulseSourceInfo> sources;
    if (!EnumerateSources(&sources)) return S_OK;  // no sound server: no microphones
    for (const auto& s : sources) {
      if (s.isMonitor) continue;
      media::DeviceRecord d;
      d.friendlyName = Utf8ToUtf16(s.description);
      d.clsid = CLSID_PulseAudioCapture;
      d.displayName = Utf8ToUtf16(s.name);
      std::string name = s.name;
      std::u16string friendly = d.friendlyName;
      d.create = [name, friendly](IBaseFilter** f) { return CreatePulseCaptureFilter(name, friendly, f); };
      devices->push_back(std::move(d));
    }
    return S_OK;
  }
};

}  // namespace

std::shared_ptr<media::IDeviceProvider> PulseDeviceProvider() { return std::make_shared<CPulseDeviceProvider>(); }

HRESULT CreatePulseCaptureFilter(const std::string& source, const std::u16string& name, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  auto* f = new (std::nothrow) CPulseCaptureFilter(source, name);
  if (!f) return E_OUTOFMEMORY;
  return f->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace platform::audio
