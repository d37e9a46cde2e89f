#include "platform/media/system/audio_render.h"

#include <mutex>
#include <new>

#include "platform/audio/pulse_playback.h"
#include "platform/media/baseclasses.h"

namespace platform::media {

namespace {

class CAudioRenderPin : public CBaseInputPin {
 public:
  CAudioRenderPin(CBaseFilter* filter) : CBaseInputPin(filter, u"Audio Input pin (rendered)") {}

  HRESULT CheckMediaType(const CMediaType& mt) override {
    const WAVEFORMATEX* wf = WaveFormat(mt);
    if (mt.majortype != MEDIATYPE_Audio || !wf || wf->wFormatTag != WAVE_FORMAT_PCM) return VFW_E_TYPE_NOT_ACCEPTED;
    if (wf->nChannels < 1 || wf->nChannels > 8 || wf->nSamplesPerSec == 0 ||
        (wf->wBitsPerSample != 8 && wf->wBitsPerSample != 16))
      return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }

  // The sound-server stream lives from pause/run to stop.
  HRESULT Active() override {
    const WAVEFORMATEX* wf = WaveFormat(m_mt);
    if (!wf) return E_FAIL;
    std::lock_guard<std::mutex> g(m_csPlay);
    if (!m_play.Open(wf->nSamplesPerSec, static_cast<uint8_t>(wf->nChannels), wf->wBitsPerSample)) return E_FAIL;
    m_nBlockAlign = wf->nBlockAlign ? wf->nBlockAlign : 1;
    return S_OK;
  }
  HRESULT Inactive() override {
    // Waits for a write in progress (bounded by the server's short queue).
    std::lock_guard<std::mutex> g(m_csPlay);
    m_play.Close();
    return S_OK;
  }

  HRESULT Receive(IMediaSample* sample) override {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    LONG length = sample->GetActualDataLength();
    std::lock_guard<std::mutex> g(m_csPlay);
    if (!m_play.IsOpen()) return VFW_E_WRONG_STATE;
    length -= length % m_nBlockAlign;
    if (length > 0 && !m_play.Write(data, static_cast<size_t>(length))) return E_FAIL;
    return S_OK;
  }

 private:
  std::mutex m_csPlay;
  audio::CPulsePlayback m_play;
  LONG m_nBlockAlign = 1;
};

class CAudioRenderer : public CBaseFilter {
 public:
  CAudioRenderer() : CBaseFilter(CLSID_DSoundRender, u"Default DirectSound Device"), m_pin(this) {}
  ~CAudioRenderer() override { Stop(); }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

 private:
  CAudioRenderPin m_pin;
};

}  // namespace

HRESULT CreateAudioRenderer(IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  auto* f = new (std::nothrow) CAudioRenderer();
  if (!f) return E_OUTOFMEMORY;
  return f->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace platform::media
