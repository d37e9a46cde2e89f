#include "outside/filters/common/PulseSourcePin.h"

#include "outside/filters/common/StreamClock.h"

namespace filters {

using platform::media::CMediaType;

void CPulseSourcePin::SetSource(const std::string& source) {
  std::lock_guard<std::mutex> g(m_lock);
  m_source = source;
}

std::string CPulseSourcePin::Source() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_source;
}

HRESULT CPulseSourcePin::GetMediaType(int position, CMediaType* mt) {
  if (position != 0) return VFW_S_NO_MORE_ITEMS;
  *mt = platform::media::MakePcmAudioType(kRate, kChannels, 16);
  return S_OK;
}

HRESULT CPulseSourcePin::CheckMediaType(const CMediaType& mt) {
  const WAVEFORMATEX* w = platform::media::WaveFormat(mt);
  if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || !w) return VFW_E_TYPE_NOT_ACCEPTED;
  if (w->wFormatTag != WAVE_FORMAT_PCM || w->wBitsPerSample != 16 || w->nChannels < 1 || w->nChannels > 8 ||
      w->nSamplesPerSec < 8000 || w->nSamplesPerSec > 192000 || w->nBlockAlign != w->nChannels * 2)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CPulseSourcePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) {
  const WAVEFORMATEX* w = platform::media::WaveFormat(m_mt);
  if (!w) return E_UNEXPECTED;
  req->cBuffers = 8;
  req->cbBuffer = static_cast<LONG>(w->nSamplesPerSec * kBlockMs / 1000 * w->nBlockAlign);
  req->cbAlign = 16;
  ALLOCATOR_PROPERTIES actual{};
  return alloc->SetProperties(req, &actual);
}

HRESULT CPulseSourcePin::OnThreadStart() {
  const WAVEFORMATEX* w = platform::media::WaveFormat(m_mt);
  if (!w) return E_UNEXPECTED;
  m_rate = w->nSamplesPerSec;
  m_blockAlign = w->nBlockAlign;
  m_frames = 0;
  m_first = true;
  const bool okk = m_capture.Open(Source(), m_rate, static_cast<uint8_t>(w->nChannels), m_rate * kBlockMs / 1000);
  return okk ? S_OK : E_FAIL;
}

HRESULT CPulseSourcePin::FillBuffer(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const size_t bytes = m_capture.BlockBytes();
  if (!data || bytes > static_cast<size_t>(sample->GetSize())) return E_UNEXPECTED;
  if (m_first && !WaitUntilRunning(this, m_pFilter)) return S_FALSE;
  if (!m_capture.Read(data, bytes)) return E_FAIL;
  const int64_t frames = static_cast<int64_t>(bytes / m_blockAlign);
  REFERENCE_TIME now = 0;
  if (FAILED(m_pFilter->StreamTime(&now))) now = 0;
  if (m_first) {
    // The block just read ends now.
    m_base = std::max<REFERENCE_TIME>(0, now - frames * UNITS / m_rate);
    m_first = false;
  }
  REFERENCE_TIME start = m_base + m_frames * UNITS / m_rate;
  m_frames += frames;
  REFERENCE_TIME end = m_base + m_frames * UNITS / m_rate;
  // A source that runs ahead of the clock waits until its block is due.
  if (end > now && WaitForStop(static_cast<DWORD>((end - now) / MILLISECONDS))) return S_FALSE;
  sample->SetTime(&start, &end);
  sample->SetActualDataLength(static_cast<LONG>(bytes));
  sample->SetSyncPoint(TRUE);
  return S_OK;
}

}  // namespace filters
