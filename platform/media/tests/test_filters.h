// Filters for tests: any number of input and output pins with given media types; output pins
// push numbered samples with 100-ns time stamps on their streaming thread, input pins record
// what they receive. Live instances are counted so that tests can see leaks.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/baseclasses.h"

namespace testfilters {

using platform::media::CBaseFilter;
using platform::media::CBaseInputPin;
using platform::media::CBasePin;
using platform::media::CMediaType;
using platform::media::CSourceStream;

inline std::atomic<int> g_liveFilters{0};

inline constexpr CLSID CLSID_TestFilter =
    MakeGuid(0x0b7a4c10, 0x33e1, 0x4f5d, 0x8a, 0x02, 0x6c, 0x4d, 0x19, 0xee, 0x70, 0x01);

// Accepts types matching one of the patterns (null GUIDs match anything); offers the
// patterns that are complete.
struct PinTypes {
  std::vector<CMediaType> types;
  HRESULT Check(const CMediaType& mt) const {
    for (auto& t : types)
      if (mt.MatchesPartial(t)) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Get(int pos, CMediaType* mt) const {
    int n = 0;
    for (auto& t : types) {
      if (t.IsPartiallySpecified()) continue;
      if (n++ == pos) {
        *mt = t;
        return S_OK;
      }
    }
    return VFW_S_NO_MORE_ITEMS;
  }
};

struct ReceivedSample {
  REFERENCE_TIME start = -1, end = -1;
  LONG length = 0;
  BYTE first = 0;
  bool sync = false;
};

class CTestInputPin : public CBaseInputPin {
 public:
  CTestInputPin(CBaseFilter* f, const std::u16string& name, PinTypes types)
      : CBaseInputPin(f, name), m_types(std::move(types)) {}
  HRESULT CheckMediaType(const CMediaType& mt) override { return m_types.Check(mt); }
  HRESULT GetMediaType(int pos, CMediaType* mt) override { return m_types.Get(pos, mt); }
  HRESULT Receive(IMediaSample* sample) override {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    ReceivedSample r;
    if (FAILED(sample->GetTime(&r.start, &r.end))) r.start = r.end = -1;
    r.length = sample->GetActualDataLength();
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    r.first = r.length > 0 ? p[0] : 0;
    r.sync = sample->IsSyncPoint() == S_OK;
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_samples.push_back(r);
    }
    m_cv.notify_all();
    return S_OK;
  }
  HRESULT EndOfStream() override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_eos = true;
    }
    m_cv.notify_all();
    return S_OK;
  }
  // Waits up to ms for n samples (or the end of the stream).
  bool WaitFor(size_t n, int ms) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_samples.size() >= n || m_eos; }) &&
           m_samples.size() >= n;
  }
  bool WaitForEnd(int ms) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_eos; });
  }
  std::vector<ReceivedSample> Samples() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_samples;
  }

 private:
  PinTypes m_types;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<ReceivedSample> m_samples;
  bool m_eos = false;
};

// Pushes `frames` samples (0: without end), sample n stamped n * period, filled with n % 256.
class CTestOutputPin : public CSourceStream {
 public:
  CTestOutputPin(CBaseFilter* f, const std::u16string& name, PinTypes types)
      : CSourceStream(f, name), m_types(std::move(types)) {}
  HRESULT CheckMediaType(const CMediaType& mt) override { return m_types.Check(mt); }
  HRESULT GetMediaType(int pos, CMediaType* mt) override { return m_types.Get(pos, mt); }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
    req->cBuffers = 3;
    req->cbBuffer = bufferSize;
    req->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(req, &actual);
  }
  HRESULT OnThreadStart() override {
    m_n = 0;
    return S_OK;
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    if (frames && m_n >= frames) return S_FALSE;
    if (intervalMs && m_n > 0 && WaitForStop(intervalMs)) return E_ABORT;
    REFERENCE_TIME start = m_n * period, end = start + period;
    sample->SetTime(&start, &end);
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    p[0] = static_cast<BYTE>(m_n & 0xFF);
    sample->SetActualDataLength(std::min<LONG>(sample->GetSize(), 16));
    sample->SetSyncPoint(TRUE);
    ++m_n;
    return S_OK;
  }

  int frames = 0;
  DWORD intervalMs = 0;
  REFERENCE_TIME period = UNITS / 30;
  LONG bufferSize = 64;

 private:
  PinTypes m_types;
  int m_n = 0;
};

class CTestFilter : public CBaseFilter {
 public:
  CTestFilter(const std::u16string& name, int inputs, int outputs, PinTypes types)
      : CBaseFilter(CLSID_TestFilter, name) {
    ++g_liveFilters;
    for (int i = 0; i < inputs; ++i)
      m_inputs.push_back(std::make_unique<CTestInputPin>(this, u"In" + Num(i), types));
    for (int i = 0; i < outputs; ++i)
      m_outputs.push_back(std::make_unique<CTestOutputPin>(this, u"Out" + Num(i), types));
  }
  ~CTestFilter() override {
    Stop();
    --g_liveFilters;
  }
  // Pins in order: inputs then outputs, unless outputsFirst.
  int GetPinCount() override { return static_cast<int>(m_inputs.size() + m_outputs.size()); }
  CBasePin* GetPin(int n) override {
    int ni = static_cast<int>(m_inputs.size()), no = static_cast<int>(m_outputs.size());
    if (n < 0 || n >= ni + no) return nullptr;
    if (outputsFirst) return n < no ? static_cast<CBasePin*>(m_outputs[n].get()) : m_inputs[n - no].get();
    return n < ni ? static_cast<CBasePin*>(m_inputs[n].get()) : m_outputs[n - ni].get();
  }
  CTestInputPin* Input(int i) { return m_inputs[i].get(); }
  CTestOutputPin* Output(int i) { return m_outputs[i].get(); }

  bool outputsFirst = false;

 private:
  static std::u16string Num(int i) {
    std::string s = std::to_string(i);
    return std::u16string(s.begin(), s.end());
  }
  std::vector<std::unique_ptr<CTestInputPin>> m_inputs;
  std::vector<std::unique_ptr<CTestOutputPin>> m_outputs;
};

inline PinTypes AnyVideo() { return PinTypes{{CMediaType(MEDIATYPE_Video)}}; }
inline PinTypes Rgb24(LONG w = 64, LONG h = 48) {
  return PinTypes{{platform::media::MakeVideoType(MEDIASUBTYPE_RGB24, w, h, 24, UNITS / 30)}};
}

// A new test filter held by a ComPtr (count 1).
inline ComPtr<CTestFilter> MakeTestFilter(const std::u16string& name, int inputs, int outputs,
                                          PinTypes types = Rgb24()) {
  return ComPtr<CTestFilter>(new CTestFilter(name, inputs, outputs, std::move(types)));
}

}  // namespace testfilters
