// libVirtSrc.so: the video source over a shared picture block.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "outside/filters/VirtSrc/IVirtSrc.h"
#include "outside/filters/common/StreamClock.h"
#include "platform/ipc/named_objects.h"
#include "platform/media/baseclasses.h"

namespace {

using platform::media::CBaseFilter;
using platform::media::CBasePin;
using platform::media::CMediaType;
using platform::media::CSourceStream;

struct Format {
  LONG width = 640;
  LONG height = 480;
  LONG frameRate = 25;
  LONG FrameBytes() const { return width * height * 3; }
};

class CVirtSrcFilter;

class CVirtPin : public CSourceStream {
 public:
  CVirtPin(CVirtSrcFilter* filter);
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT CheckMediaType(const CMediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override;
  HRESULT OnThreadStart() override;
  void OnThreadDestroy() override;
  HRESULT FillBuffer(IMediaSample* sample) override;

 private:
  CVirtSrcFilter* m_owner;
  Format m_fmt;  // fixed while streaming
  platform::ipc::SharedMapping m_block;
  platform::ipc::NamedMutex m_lock;
  int64_t m_frame = 0;
};

class CVirtSrcFilter : public CBaseFilter, public IVirtSrc {
 public:
  CVirtSrcFilter() : CBaseFilter(CLSID_VirtSrc, u"Virtual Video Source"), m_pin(this) {}
  ~CVirtSrcFilter() override {
    Stop();
    if (m_mixer) m_mixer->Release();
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CBaseFilter::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CBaseFilter::AddRef(); }
  ULONG Release() override { return CBaseFilter::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IVirtSrc) return GetInterface(static_cast<IVirtSrc*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  HRESULT SetOutputFormat(LONG width, LONG height, WORD bitCount, LONG frameRate) override {
    if (width <= 0 || height <= 0 || (width & 1) || (height & 1) || width > 8192 || height > 8192 || bitCount != 24 ||
        frameRate < 1 || frameRate > 120)
      return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> g(m_csFilter);
    if (m_pin.IsConnected()) return VFW_E_ALREADY_CONNECTED;
    std::lock_guard<std::mutex> f(m_csConfig);
    m_fmt = Format{width, height, frameRate};
    return S_OK;
  }
  HRESULT SetSourceName(const char* blockName) override {
    if (!blockName || !*blockName) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(m_csConfig);
    m_blockName = blockName;
    return S_OK;
  }
  HRESULT SetAudioMixer(IUnknown* mixer) override {
    std::lock_guard<std::mutex> g(m_csConfig);
    if (mixer) mixer->AddRef();
    if (m_mixer) m_mixer->Release();
    m_mixer = mixer;
    return S_OK;
  }
  HRESULT GetFrameCounts(LONG* delivered, LONG* skipped) override {
    if (!delivered || !skipped) return E_POINTER;
    *delivered = m_delivered.load();
    *skipped = m_skipped.load();
    return S_OK;
  }

  Format CurrentFormat() {
    std::lock_guard<std::mutex> g(m_csConfig);
    return m_fmt;
  }
  std::string BlockName() {
    std::lock_guard<std::mutex> g(m_csConfig);
    return m_blockName;
  }

  std::atomic<LONG> m_delivered{0};
  std::atomic<LONG> m_skipped{0};

 private:
  CVirtPin m_pin;
  std::mutex m_csConfig;
  Format m_fmt;
  std::string m_blockName;
  IUnknown* m_mixer = nullptr;
};

CVirtPin::CVirtPin(CVirtSrcFilter* filter) : CSourceStream(filter, u"Video"), m_owner(filter) {}

HRESULT CVirtPin::GetMediaType(int position, CMediaType* mt) {
  if (position != 0) return VFW_S_NO_MORE_ITEMS;
  Format f = m_owner->CurrentFormat();
  *mt = platform::media::MakeVideoType(MEDIASUBTYPE_RGB24, f.width, f.height, 24, UNITS / f.frameRate);
  return S_OK;
}

HRESULT CVirtPin::CheckMediaType(const CMediaType& mt) {
  CMediaType mine;
  GetMediaType(0, &mine);
  const VIDEOINFOHEADER* v = platform::media::VideoInfo(mt);
  const VIDEOINFOHEADER* w = platform::media::VideoInfo(mine);
  if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_RGB24 || !v) return VFW_E_TYPE_NOT_ACCEPTED;
  if (v->bmiHeader.biWidth != w->bmiHeader.biWidth || v->bmiHeader.biHeight != w->bmiHeader.biHeight ||
      v->bmiHeader.biBitCount != 24)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CVirtPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) {
  const VIDEOINFOHEADER* v = platform::media::VideoInfo(m_mt);
  if (!v) return E_UNEXPECTED;
  req->cBuffers = 2;
  req->cbBuffer = v->bmiHeader.biWidth * v->bmiHeader.biHeight * 3;
  req->cbAlign = 16;
  ALLOCATOR_PROPERTIES actual{};
  return alloc->SetProperties(req, &actual);
}

HRESULT CVirtPin::OnThreadStart() {
  const VIDEOINFOHEADER* v = platform::media::VideoInfo(m_mt);
  if (!v) return E_UNEXPECTED;
  m_fmt.width = v->bmiHeader.biWidth;
  m_fmt.height = v->bmiHeader.biHeight;
  m_fmt.frameRate = static_cast<LONG>((UNITS + v->AvgTimePerFrame / 2) / v->AvgTimePerFrame);
  m_frame = 0;
  std::string name = m_owner->BlockName();
  if (name.empty()) return E_FAIL;
  // Opening creates an empty (black) block when the writer has not made it yet.
  auto r = m_block.Open(name, static_cast<uint32_t>(m_fmt.FrameBytes()), false);
  if (r != platform::ipc::SharedMapping::kCreated && r != platform::ipc::SharedMapping::kOpened) return E_FAIL;
  if (!m_lock.Open(name + "_Lock")) {
    m_block.Close();
    return E_FAIL;
  }
  return S_OK;
}

void CVirtPin::OnThreadDestroy() {
  m_lock.Close();
  m_block.Close();
}

HRESULT CVirtPin::FillBuffer(IMediaSample* sample) {
  if (!filters::WaitUntilRunning(this, m_pFilter)) return S_FALSE;
  const REFERENCE_TIME period = UNITS / m_fmt.frameRate;
  REFERENCE_TIME due = m_frame * UNITS / m_fmt.frameRate;
  REFERENCE_TIME now = 0;
  if (FAILED(m_pFilter->StreamTime(&now))) now = due;
  if (now < due) {
    if (WaitForStop(static_cast<DWORD>((due - now + MILLISECONDS - 1) / MILLISECONDS))) return S_FALSE;
  } else if (now - due >= period) {
    // Behind by a frame or more: go on with the frame that is due now.
    int64_t current = now * m_fmt.frameRate / UNITS;
    m_owner->m_skipped += static_cast<LONG>(current - m_frame);
    m_frame = current;
    due = m_frame * UNITS / m_fmt.frameRate;
  }
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const LONG bytes = m_fmt.FrameBytes();
  if (!data || sample->GetSize() < bytes) return E_UNEXPECTED;
  if (m_lock.Lock() == platform::ipc::NamedMutex::kLockFailed) return E_FAIL;
  std::memcpy(data, m_block.View(), static_cast<size_t>(bytes));
  m_lock.Unlock();
  REFERENCE_TIME end = (m_frame + 1) * UNITS / m_fmt.frameRate;
  sample->SetTime(&due, &end);
  sample->SetActualDataLength(bytes);
  sample->SetSyncPoint(TRUE);
  ++m_frame;
  ++m_owner->m_delivered;
  return S_OK;
}

HRESULT CreateVirtSrc(IBaseFilter** filter) {
  auto* f = new (std::nothrow) CVirtSrcFilter();
  if (!f) return E_OUTOFMEMORY;
  return f->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace

ORV_PLUGIN_CLASSES({&CLSID_VirtSrc, nullptr, MadeBy<CreateVirtSrc>})
