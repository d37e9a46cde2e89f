// libAudMix.so: mixes its inputs by time stamp on its own output thread. An output block of
// 20 ms leaves when the clock has passed its end by the mixing latency; input audio that has
// not arrived by then counts as silence. Inputs that run ahead are held back (their
// streaming thread waits) so that at most kCapacity frames are buffered per input.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "outside/filters/AudMix/IAudMix.h"
#include "outside/filters/common/StreamClock.h"
#include "platform/media/baseclasses.h"

namespace {

using platform::media::CBaseFilter;
using platform::media::CBaseInputPin;
using platform::media::CBasePin;
using platform::media::CMediaType;
using platform::media::CSourceStream;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kBlockFrames = kRate / 50;                       // 20 ms
constexpr REFERENCE_TIME kLatency = 120 * MILLISECONDS;         // waiting for late input
constexpr int64_t kCapacity = kRate * 2;                        // frames per input
constexpr int kMaxHoldMs = 1000;                                 // longest wait of a running-ahead input

int64_t FrameOf(REFERENCE_TIME t) { return t >= 0 ? t * kRate / UNITS : -((-t * kRate + UNITS - 1) / UNITS); }
REFERENCE_TIME TimeOf(int64_t frame) { return frame * UNITS / kRate; }

CMediaType MixType() { return platform::media::MakePcmAudioType(kRate, kChannels, 16); }

bool IsMixType(const CMediaType& mt) {
  const WAVEFORMATEX* w = platform::media::WaveFormat(mt);
  return mt.majortype == MEDIATYPE_Audio && mt.subtype == MEDIASUBTYPE_PCM && w && w->wFormatTag == WAVE_FORMAT_PCM &&
         w->nChannels == kChannels && w->nSamplesPerSec == static_cast<DWORD>(kRate) && w->wBitsPerSample == 16;
}

class CMixFilter;

// The samples of one input by frame position, in a ring of kCapacity frames.
struct InputRing {
  std::vector<int16_t> data = std::vector<int16_t>(kCapacity * kChannels);
  bool started = false;
  int64_t begin = 0;  // first position written
  int64_t end = 0;    // position after the last frame written

  void Reset() { started = false; }
};

class CMixInputPin : public CBaseInputPin {
 public:
  CMixInputPin(CMixFilter* filter, int index, const std::u16string& name);
  HRESULT CheckMediaType(const CMediaType& mt) override { return IsMixType(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    *mt = MixType();
    return S_OK;
  }
  HRESULT Receive(IMediaSample* sample) override;

 private:
  CMixFilter* m_owner;
  int m_index;
};

class CMixOutputPin : public CSourceStream {
 public:
  explicit CMixOutputPin(CMixFilter* filter);
  HRESULT CheckMediaType(const CMediaType& mt) override { return IsMixType(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    *mt = MixType();
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
    req->cBuffers = 8;
    req->cbBuffer = kBlockFrames * kChannels * 2;
    req->cbAlign = 16;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(req, &actual);
  }
  HRESULT OnThreadStart() override;
  HRESULT FillBuffer(IMediaSample* sample) override;

 private:
  CMixFilter* m_owner;
  int64_t m_block = 0;
};

class CMixFilter : public CBaseFilter, public IAudMix {
 public:
  CMixFilter() : CBaseFilter(CLSID_AudMix, u"Audio Mixer"), m_in0(this, 0, u"Input 0"), m_in1(this, 1, u"Input 1"), m_out(this) {}
  ~CMixFilter() override { Stop(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CBaseFilter::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CBaseFilter::AddRef(); }
  ULONG Release() override { return CBaseFilter::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IAudMix) return GetInterface(static_cast<IAudMix*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 3; }
  CBasePin* GetPin(int n) override {
    switch (n) {
      case 0: return &m_in0;
      case 1: return &m_in1;
      case 2: return &m_out;
      default: return nullptr;
    }
  }

  HRESULT SetVolume(LONG input, float volume) override {
    if (input < 0 || input > 1 || !(volume >= 0.0f && volume <= 10.0f)) return E_INVALIDARG;
    m_volume[input] = volume;
    return S_OK;
  }
  HRESULT GetVolume(LONG input, float* volume) override {
    if (!volume) return E_POINTER;
    if (input < 0 || input > 1) return E_INVALIDARG;
    *volume = m_volume[input];
    return S_OK;
  }

  // The rings start empty before any streaming thread runs: resetting them on the output
  // thread instead would race with inputs that deliver while the graph pauses.
  HRESULT Pause() override {
    if (State() == State_Stopped) StartMixing();
    return CBaseFilter::Pause();
  }

  HRESULT Stop() override {
    {
      std::lock_guard<std::mutex> g(m_csMix);
      m_stopping = true;
    }
    m_cv.notify_all();
    HRESULT hr = CBaseFilter::Stop();
    std::lock_guard<std::mutex> g(m_csMix);
    m_stopping = false;
    return hr;
  }

  void StartMixing() {
    std::lock_guard<std::mutex> g(m_csMix);
    for (auto& r : m_rings) r.Reset();
    m_mixed = 0;
  }

  // An input block from `start`; waits while the ring has no room for it.
  HRESULT Put(int index, REFERENCE_TIME start, const int16_t* samples, int64_t frames) {
    std::unique_lock<std::mutex> g(m_csMix);
    InputRing& ring = m_rings[index];
    int64_t pos = FrameOf(start);
    if (!ring.started) {
      ring.started = true;
      ring.begin = ring.end = std::max(pos, m_mixed);
    }
    // Time stamps within a block of the expected position count as continuous.
    if (std::llabs(pos - ring.end) <= kBlockFrames) pos = ring.end;
    if (pos + frames <= m_mixed) return S_OK;  // too late: already mixed
    if (pos < m_mixed) {
      samples += (m_mixed - pos) * kChannels;
      frames -= m_mixed - pos;
      pos = m_mixed;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxHoldMs);
    while (pos + frames - m_mixed > kCapacity) {
      if (m_stopping || IsStopped()) return VFW_E_WRONG_STATE;
      if (m_cv.wait_until(g, deadline) == std::cv_status::timeout) return S_OK;  // output stalled: drop
    }
    // Silence over a gap, then the samples.
    for (int64_t p = std::max(ring.end, m_mixed); p < pos; ++p) Store(ring, p, nullptr);
    for (int64_t i = 0; i < frames; ++i) Store(ring, pos + i, samples + i * kChannels);
    ring.end = std::max(ring.end, pos + frames);
    return S_OK;
  }

  // Mixes frames [from, from + kBlockFrames) into out and releases them.
  void Mix(int64_t from, int16_t* out) {
    std::lock_guard<std::mutex> g(m_csMix);
    const float volume[2] = {m_volume[0].load(), m_volume[1].load()};
    for (int64_t i = 0; i < kBlockFrames; ++i) {
      int64_t p = from + i;
      for (int c = 0; c < kChannels; ++c) {
        float sum = 0;
        for (int k = 0; k < 2; ++k) {
          const InputRing& ring = m_rings[k];
          if (!ring.started || p < ring.begin || p >= ring.end || p < ring.end - kCapacity) continue;
          sum += volume[k] * ring.data[static_cast<size_t>((p % kCapacity) * kChannels + c)];
        }
        out[i * kChannels + c] = static_cast<int16_t>(std::clamp(std::lround(sum), -32768L, 32767L));
      }
    }
    m_mixed = from + kBlockFrames;
    m_cv.notify_all();
  }

  std::recursive_mutex& Lock() { return m_csFilter; }

 private:
  static void Store(InputRing& ring, int64_t p, const int16_t* s) {
    int16_t* d = &ring.data[static_cast<size_t>((p % kCapacity) * kChannels)];
    for (int c = 0; c < kChannels; ++c) d[c] = s ? s[c] : 0;
  }

  CMixInputPin m_in0;
  CMixInputPin m_in1;
  CMixOutputPin m_out;
  std::atomic<float> m_volume[2] = {1.0f, 1.0f};
  std::mutex m_csMix;
  std::condition_variable m_cv;
  std::array<InputRing, 2> m_rings;
  int64_t m_mixed = 0;  // frames before this position have left
  bool m_stopping = false;
};

CMixInputPin::CMixInputPin(CMixFilter* filter, int index, const std::u16string& name)
    : CBaseInputPin(filter, name), m_owner(filter), m_index(index) {}

HRESULT CMixInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  REFERENCE_TIME start = 0, end = 0;
  if (FAILED(sample->GetTime(&start, &end))) return S_OK;  // cannot be placed
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  LONG bytes = sample->GetActualDataLength();
  if (!data || bytes < kChannels * 2) return S_OK;
  return m_owner->Put(m_index, start, reinterpret_cast<const int16_t*>(data), bytes / (kChannels * 2));
}

CMixOutputPin::CMixOutputPin(CMixFilter* filter) : CSourceStream(filter, u"Output"), m_owner(filter) {}

HRESULT CMixOutputPin::OnThreadStart() {
  m_block = 0;
  return S_OK;
}

HRESULT CMixOutputPin::FillBuffer(IMediaSample* sample) {
  if (!filters::WaitUntilRunning(this, m_pFilter)) return S_FALSE;
  const int64_t from = m_block * kBlockFrames;
  const REFERENCE_TIME start = TimeOf(from), end = TimeOf(from + kBlockFrames);
  REFERENCE_TIME now = 0;
  if (FAILED(m_pFilter->StreamTime(&now))) return E_FAIL;
  if (now < end + kLatency && WaitForStop(static_cast<DWORD>((end + kLatency - now) / MILLISECONDS) + 1)) return S_FALSE;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  if (!data || sample->GetSize() < kBlockFrames * kChannels * 2) return E_UNEXPECTED;
  m_owner->Mix(from, reinterpret_cast<int16_t*>(data));
  REFERENCE_TIME s = start, e = end;
  sample->SetTime(&s, &e);
  sample->SetActualDataLength(kBlockFrames * kChannels * 2);
  sample->SetSyncPoint(TRUE);
  ++m_block;
  return S_OK;
}

HRESULT CreateMixer(IBaseFilter** filter) {
  auto* f = new (std::nothrow) CMixFilter();
  if (!f) return E_OUTOFMEMORY;
  return f->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace

ORV_PLUGIN_CLASSES({&CLSID_AudMix, nullptr, MadeBy<CreateMixer>})
