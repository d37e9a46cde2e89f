// libAudFile.so: the file-sound source.
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "outside/filters/AudFile/IAudFile.h"
#include "platform/media/baseclasses.h"

namespace {

using platform::media::CBaseFilter;
using platform::media::CBasePin;
using platform::media::CMediaType;

constexpr DWORD kQueueSeconds = 4;
constexpr DWORD kSampleMs = 20;

// Samples handed over and not yet delivered: a byte ring of kQueueSeconds and the start
// position and time stamp of every block in it.
class CSampleQueue {
 public:
  void Reset(const WAVEFORMATEX& wf) {
    std::lock_guard<std::mutex> g(m_lock);
    m_wf = wf;
    m_ring.assign(static_cast<size_t>(wf.nAvgBytesPerSec) * kQueueSeconds, 0);
    ClearLocked();
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    ClearLocked();
  }

  HRESULT Put(const BYTE* data, uint32_t length, int64_t ts) {
    std::lock_guard<std::mutex> g(m_lock);
    const uint64_t cap = m_ring.size();
    const uint32_t align = m_wf.nBlockAlign;
    if (cap == 0) return VFW_E_NOT_CONNECTED;
    if (align == 0 || length % align) return E_INVALIDARG;
    HRESULT hr = S_OK;
    if (length > cap) {  // only the newest part fits
      uint64_t cut = length - cap + (cap % align ? align - cap % align : 0);
      ts += static_cast<int64_t>(cut * UNITS / m_wf.nAvgBytesPerSec);
      data += cut;
      length -= static_cast<uint32_t>(cut);
      hr = S_FALSE;
    }
    uint64_t used = m_written - m_read;
    if (used + length > cap) {
      m_read += used + length - cap;
      hr = S_FALSE;
    }
    uint64_t pos = m_written % cap;
    uint64_t first = std::min<uint64_t>(length, cap - pos);
    memcpy(m_ring.data() + pos, data, first);
    memcpy(m_ring.data(), data + first, length - first);
    m_blocks.push_back({m_written, ts});
    m_written += length;
    DropConsumedBlocks();
    return hr;
  }

  // Up to `max` bytes of the oldest block into out; 0 when empty.
  uint32_t Take(BYTE* out, uint32_t max, REFERENCE_TIME* start) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_written == m_read || m_blocks.empty()) return 0;
    const uint64_t cap = m_ring.size();
    uint64_t end = m_blocks.size() > 1 ? m_blocks[1].first : m_written;
    uint64_t n = std::min<uint64_t>(end - m_read, max);
    n -= n % m_wf.nBlockAlign;
    if (n == 0) n = std::min<uint64_t>(end - m_read, max);
    *start = m_blocks[0].second + static_cast<int64_t>((m_read - m_blocks[0].first) * UNITS / m_wf.nAvgBytesPerSec);
    uint64_t pos = m_read % cap;
    uint64_t first = std::min<uint64_t>(n, cap - pos);
    memcpy(out, m_ring.data() + pos, first);
    memcpy(out + first, m_ring.data(), n - first);
    m_read += n;
    DropConsumedBlocks();
    return static_cast<uint32_t>(n);
  }

  DWORD AvgBytesPerSec() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_wf.nAvgBytesPerSec;
  }

 private:
  void ClearLocked() {
    m_written = m_read = 0;
    m_blocks.clear();
  }
  void DropConsumedBlocks() {
    while (!m_blocks.empty() && (m_blocks.size() > 1 ? m_blocks[1].first : m_written) <= m_read) m_blocks.pop_front();
  }

  std::mutex m_lock;
  WAVEFORMATEX m_wf{};
  std::vector<BYTE> m_ring;
  uint64_t m_written = 0;  // bytes ever queued
  uint64_t m_read = 0;     // bytes ever taken or dropped
  std::deque<std::pair<uint64_t, int64_t>> m_blocks;
};

class CAudFilePin : public platform::media::CSourceStream {
 public:
  CAudFilePin(CBaseFilter* filter, CSampleQueue* queue) : CSourceStream(filter, u"Output"), m_pQueue(queue) {}

  void SetFormat(const WAVEFORMATEX& wf) {
    m_type = platform::media::MakePcmAudioType(wf.nSamplesPerSec, wf.nChannels, wf.wBitsPerSample);
    m_bHasFormat = true;
  }

  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0 || !m_bHasFormat) return VFW_S_NO_MORE_ITEMS;
    *mt = m_type;
    return S_OK;
  }
  HRESULT CheckMediaType(const CMediaType& mt) override {
    return m_bHasFormat && mt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
    const WAVEFORMATEX* wf = platform::media::WaveFormat(m_mt);
    if (!wf || wf->nBlockAlign == 0) return E_FAIL;
    LONG bytes = static_cast<LONG>(wf->nAvgBytesPerSec * kSampleMs / 1000);
    bytes = std::max<LONG>(wf->nBlockAlign, bytes - bytes % wf->nBlockAlign);
    req->cBuffers = 4;
    req->cbBuffer = bytes;
    req->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(req, &actual);
  }
  HRESULT Inactive() override {
    HRESULT hr = CSourceStream::Inactive();
    m_pQueue->Clear();  // a new run starts with what is delivered after it
    return hr;
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    BYTE* p = nullptr;
    if (FAILED(sample->GetPointer(&p))) return E_POINTER;
    REFERENCE_TIME start = 0;
    uint32_t n = 0;
    while ((n = m_pQueue->Take(p, static_cast<uint32_t>(sample->GetSize()), &start)) == 0)
      if (WaitForStop(5)) return E_ABORT;
    DWORD avg = m_pQueue->AvgBytesPerSec();
    REFERENCE_TIME end = start + (avg ? static_cast<REFERENCE_TIME>(uint64_t(n) * UNITS / avg) : 0);
    sample->SetTime(&start, &end);
    sample->SetActualDataLength(static_cast<LONG>(n));
    sample->SetSyncPoint(TRUE);
    return S_OK;
  }

 private:
  CSampleQueue* m_pQueue;
  CMediaType m_type;
  bool m_bHasFormat = false;
};

class CAudFileFilter : public CBaseFilter, public IAudioSampleSource {
 public:
  CAudFileFilter() : CBaseFilter(CLSID_AudFile, u"File Audio Source"), m_pin(this, &m_queue) {}
  ~CAudFileFilter() override { Stop(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CBaseFilter::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CBaseFilter::AddRef(); }
  ULONG Release() override { return CBaseFilter::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IAudioSampleSource) return GetInterface(static_cast<IAudioSampleSource*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  HRESULT SetWaveFormat(const WAVEFORMATEX* format) override {
    if (!format) return E_POINTER;
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels == 0 || format->nSamplesPerSec == 0 ||
        (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
        format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8 ||
        format->nAvgBytesPerSec != format->nBlockAlign * format->nSamplesPerSec)
      return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> g(m_csFilter);
    if (m_pin.IsConnected()) return VFW_E_ALREADY_CONNECTED;
    m_pin.SetFormat(*format);
    m_queue.Reset(*format);
    return S_OK;
  }
  HRESULT DeliverSamples(const AUDIO_SAMPLES* samples) override {
    if (!samples || (samples->uiLength && !samples->pData)) return E_POINTER;
    if (samples->uiLength == 0) return S_OK;
    return m_queue.Put(samples->pData, samples->uiLength, samples->llTimeStamp);
  }

 private:
  CSampleQueue m_queue;
  CAudFilePin m_pin;
};

HRESULT CreateAudFile(IBaseFilter** filter) {
  auto* f = new (std::nothrow) CAudFileFilter();
  if (!f) return E_OUTOFMEMORY;
  return f->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace

ORV_PLUGIN_CLASSES({&CLSID_AudFile, nullptr, MadeBy<CreateAudFile>})
