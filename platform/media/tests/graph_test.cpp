#include "platform/media/graph.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/media/devenum.h"
#include "platform/media/tests/test_filters.h"

using namespace testfilters;

namespace {

struct Graph {
  Graph() {
    EXPECT_EQ(platform::media::CreateFilterGraph(&builder), S_OK);
    EXPECT_EQ(builder.As(IID_IMediaControl, &control), S_OK);
  }
  ComPtr<IGraphBuilder> builder;
  ComPtr<IMediaControl> control;
};

IPin* PinOf(CTestFilter* f, bool input) {
  return input ? static_cast<IPin*>(f->Input(0)) : static_cast<IPin*>(f->Output(0));
}

TEST(FilterGraph, PushesTimeStampedSamplesToTheEnd) {
  int before = g_liveFilters;
  {
    Graph g;
    auto src = MakeTestFilter(u"Src", 0, 1);
    auto sink = MakeTestFilter(u"Sink", 1, 0);
    src->Output(0)->frames = 12;
    src->Output(0)->period = 333333;
    ASSERT_EQ(g.builder->AddFilter(src, u"Src"), S_OK);
    ASSERT_EQ(g.builder->AddFilter(sink, u"Sink"), S_OK);
    ASSERT_EQ(g.builder->Connect(PinOf(src, false), PinOf(sink, true)), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(sink->Input(0)->WaitForEnd(5000));
    auto samples = sink->Input(0)->Samples();
    ASSERT_EQ(samples.size(), 12u);
    for (size_t i = 0; i < samples.size(); ++i) {
      EXPECT_EQ(samples[i].start, static_cast<REFERENCE_TIME>(i) * 333333);
      EXPECT_EQ(samples[i].end, static_cast<REFERENCE_TIME>(i + 1) * 333333);
      EXPECT_EQ(samples[i].first, i);
      EXPECT_TRUE(samples[i].sync);
    }
    EXPECT_EQ(g.control->Stop(), S_OK);
    OAFilterState state = -1;
    g.control->GetState(0, &state);
    EXPECT_EQ(state, State_Stopped);
  }
  // Releasing the graph breaks the connections and frees both filters.
  EXPECT_EQ(g_liveFilters, before);
}

TEST(FilterGraph, StopJoinsStreamingThreadsAndRunRestarts) {
  Graph g;
  auto src = MakeTestFilter(u"Src", 0, 1);
  auto sink = MakeTestFilter(u"Sink", 1, 0);
  src->Output(0)->intervalMs = 2;  // endless
  g.builder->AddFilter(src, u"Src");
  g.builder->AddFilter(sink, u"Sink");
  ASSERT_EQ(g.builder->Connect(PinOf(src, false), PinOf(sink, true)), S_OK);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    size_t had = sink->Input(0)->Samples().size();
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(sink->Input(0)->WaitFor(had + 5, 5000));
    ASSERT_EQ(g.control->Stop(), S_OK);
    EXPECT_FALSE(src->Output(0)->ThreadRunning());
    size_t after = sink->Input(0)->Samples().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(sink->Input(0)->Samples().size(), after);  // nothing arrives after Stop
    EXPECT_EQ(sink->Input(0)->Samples()[had].start, 0);  // each run starts its stream anew
  }
}

TEST(FilterGraph, ConnectionByMediaType) {
  using platform::media::MakeVideoType;
  struct Case {
    const char* what;
    PinTypes sinkTypes;
    const AM_MEDIA_TYPE* forced;
    bool connects;
  };
  CMediaType rgb = MakeVideoType(MEDIASUBTYPE_RGB24, 64, 48, 24, UNITS / 30);
  CMediaType otherSize = MakeVideoType(MEDIASUBTYPE_RGB24, 32, 48, 24, UNITS / 30);
  CMediaType anyAudio(MEDIATYPE_Audio), anyVideo(MEDIATYPE_Video);
  const Case cases[] = {
      {"any video", AnyVideo(), nullptr, true},
      {"exact type", Rgb24(), nullptr, true},
      {"forced exact type", Rgb24(), &rgb, true},
      {"partial forced type", AnyVideo(), &anyVideo, true},
      {"audio only", PinTypes{{CMediaType(MEDIATYPE_Audio)}}, nullptr, false},
      {"other size", PinTypes{{otherSize}}, nullptr, false},
      {"forced type the source lacks", AnyVideo(), &otherSize, false},
      {"forced audio", AnyVideo(), &anyAudio, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Graph g;
    auto src = MakeTestFilter(u"Src", 0, 1);
    auto sink = MakeTestFilter(u"Sink", 1, 0, c.sinkTypes);
    g.builder->AddFilter(src, u"Src");
    g.builder->AddFilter(sink, u"Sink");
    HRESULT hr = g.builder->ConnectDirect(PinOf(src, false), PinOf(sink, true), c.forced);
    EXPECT_EQ(SUCCEEDED(hr), c.connects) << std::hex << hr;
    EXPECT_EQ(src->Output(0)->IsConnected(), c.connects);
    EXPECT_EQ(sink->Input(0)->IsConnected(), c.connects);
    if (c.connects) {
      CMediaType mt;
      ASSERT_EQ(PinOf(sink, true)->ConnectionMediaType(&mt), S_OK);
      EXPECT_TRUE(mt == rgb);
    }
  }
}

TEST(FilterGraph, ConnectionErrors) {
  Graph g;
  auto src = MakeTestFilter(u"Src", 0, 1);
  auto sink = MakeTestFilter(u"Sink", 1, 0);
  auto stranger = MakeTestFilter(u"Stranger", 1, 0);
  g.builder->AddFilter(src, u"Src");
  g.builder->AddFilter(sink, u"Sink");
  EXPECT_EQ(g.builder->Connect(PinOf(src, false), PinOf(stranger, true)), VFW_E_NOT_IN_GRAPH);
  EXPECT_EQ(g.builder->Connect(PinOf(sink, true), PinOf(src, false)), VFW_E_INVALID_DIRECTION);
  ASSERT_EQ(g.builder->Connect(PinOf(src, false), PinOf(sink, true)), S_OK);
  EXPECT_EQ(g.builder->Connect(PinOf(src, false), PinOf(sink, true)), VFW_E_ALREADY_CONNECTED);
  ASSERT_EQ(g.control->Run(), S_OK);
  EXPECT_EQ(PinOf(src, false)->Disconnect(), VFW_E_NOT_STOPPED);
  g.control->Stop();
  // Removing a filter breaks its connections on both sides.
  ASSERT_EQ(g.builder->RemoveFilter(sink), S_OK);
  EXPECT_FALSE(src->Output(0)->IsConnected());
  EXPECT_FALSE(sink->Input(0)->IsConnected());
  EXPECT_EQ(g.builder->RemoveFilter(sink), VFW_E_NOT_FOUND);
  EXPECT_EQ(sink->RefCount(), 1u);
}

TEST(FilterGraph, NamesAreUniqueAndFound) {
  Graph g;
  auto a = MakeTestFilter(u"A", 0, 1);
  auto b = MakeTestFilter(u"B", 0, 1);
  EXPECT_EQ(g.builder->AddFilter(a, u"Cam"), S_OK);
  EXPECT_EQ(g.builder->AddFilter(b, u"Cam"), 0x0004022D);  // renamed
  EXPECT_EQ(g.builder->AddFilter(a, u"Again"), E_INVALIDARG);
  ComPtr<IBaseFilter> found;
  ASSERT_EQ(g.builder->FindFilterByName(u"Cam 0001", &found), S_OK);
  EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(b.Get()));
  FILTER_INFO info{};
  b->QueryFilterInfo(&info);
  EXPECT_EQ(std::u16string(info.achName), u"Cam 0001");
  EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(g.builder.Get()));
  info.pGraph->Release();
}

TEST(MemAllocator, PoolWaitsAndDecommitWakes) {
  ComPtr<IMemAllocator> alloc(new platform::media::CMemAllocator());
  ALLOCATOR_PROPERTIES req{2, 100, 16, 0}, actual{};
  IMediaSample* s = nullptr;
  EXPECT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(alloc->SetProperties(&req, &actual), S_OK);
  EXPECT_EQ(actual.cbBuffer, 112);  // rounded to the alignment
  ASSERT_EQ(alloc->Commit(), S_OK);
  IMediaSample *a = nullptr, *b = nullptr;
  ASSERT_EQ(alloc->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(alloc->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
  BYTE* p = nullptr;
  a->GetPointer(&p);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  EXPECT_EQ(alloc->SetProperties(&req, &actual), VFW_E_ALREADY_COMMITTED);

  // A waiting GetBuffer gets the sample that comes back.
  std::thread t([&] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); a->Release(); });
  ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  t.join();
  REFERENCE_TIME st = 0;
  EXPECT_EQ(s->GetTime(&st, nullptr), VFW_E_SAMPLE_TIME_NOT_SET);  // reset for its new use

  // Decommit wakes a waiting GetBuffer.
  IMediaSample* none = nullptr;
  std::thread t2([&] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); alloc->Decommit(); });
  EXPECT_EQ(alloc->GetBuffer(&none, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  t2.join();
  // Samples out keep the allocator alive after the last outside reference.
  alloc.Release();
  EXPECT_EQ(s->SetActualDataLength(113), VFW_E_BUFFER_OVERFLOW);
  s->Release();
  b->Release();
}

size_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// A pool of large video samples costs memory only for the samples that get written, and a
// sample handed back is the next one out: a source that delivers one sample at a time keeps
// one buffer in memory however many the pool holds.
TEST(MemAllocator, OnlyWrittenSamplesTakeMemory) {
  constexpr LONG kBuffer = 16 << 20;
  ComPtr<IMemAllocator> alloc(new platform::media::CMemAllocator());
  ALLOCATOR_PROPERTIES req{4, kBuffer, 16, 0}, actual{};
  ASSERT_EQ(alloc->SetProperties(&req, &actual), S_OK);
  const size_t before = ResidentBytes();
  ASSERT_EQ(alloc->Commit(), S_OK);
  // Resident sizes mean something only without the sanitizer's allocator (its quarantine).
#ifndef __SANITIZE_ADDRESS__
  constexpr bool kResidentHolds = true;
#else
  constexpr bool kResidentHolds = false;
#endif
  if (kResidentHolds) EXPECT_LT(ResidentBytes(), before + kBuffer / 2);
  BYTE* first = nullptr;
  for (int i = 0; i < 8; ++i) {
    IMediaSample* s = nullptr;
    ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    BYTE* p = nullptr;
    s->GetPointer(&p);
    if (i == 0) {
      first = p;
      EXPECT_EQ(p[0], 0);
      EXPECT_EQ(p[kBuffer / 2], 0);
      EXPECT_EQ(p[kBuffer - 1], 0);
    }
    EXPECT_EQ(p, first);
    memset(p, 0x5A, kBuffer);
    s->Release();
  }
  if (kResidentHolds) EXPECT_LT(ResidentBytes(), before + kBuffer + kBuffer / 2);
  alloc->Decommit();
}

TEST(DeviceEnumerator, MonikersBagsAndBinding) {
  platform::media::DeviceRecord full;
  full.friendlyName = u"Cam One";
  full.description = u"USB camera";
  full.clsid = CLSID_TestFilter;
  full.displayName = u"/dev/video7";
  full.create = [](IBaseFilter** f) {
    *f = new CTestFilter(u"made", 0, 1, Rgb24());
    (*f)->AddRef();
    return S_OK;
  };
  platform::media::DeviceRecord bare;
  bare.displayName = u"bare";
  auto provider = std::make_shared<platform::media::CStaticDeviceProvider>(
      CLSID_VideoInputDeviceCategory, std::vector<platform::media::DeviceRecord>{full, bare});
  ComPtr<ICreateDevEnum> devEnum;
  ASSERT_EQ(platform::media::CreateDeviceEnumerator({provider}, &devEnum), S_OK);

  ComPtr<IEnumMoniker> none;
  EXPECT_EQ(devEnum->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, &none, 0), S_FALSE);
  EXPECT_FALSE(none);

  ComPtr<IEnumMoniker> e;
  ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &e, 0), S_OK);
  IMoniker* ms[3] = {};
  ULONG got = 0;
  EXPECT_EQ(e->Next(3, ms, &got), S_FALSE);
  ASSERT_EQ(got, 2u);
  ComPtr<IMoniker> m1 = ComPtr<IMoniker>::Attach(ms[0]), m2 = ComPtr<IMoniker>::Attach(ms[1]);

  ComPtr<IPropertyBag> bag;
  ASSERT_EQ(m1->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoid()), S_OK);
  struct Prop {
    const char16_t* name;
    std::u16string value;  // empty: missing
  } props[] = {{u"FriendlyName", u"Cam One"},
               {u"Description", u"USB camera"},
               {u"CLSID", u"{0B7A4C10-33E1-4F5D-8A02-6C4D19EE7001}"},
               {u"DevicePath", u""}};
  for (const auto& p : props) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = bag->Read(p.name, &v, nullptr);
    if (p.value.empty()) {
      EXPECT_EQ(hr, E_INVALIDARG);
    } else {
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(std::u16string(v.bstrVal, SysStringLen(v.bstrVal)), p.value);
    }
    VariantClear(&v);
  }
  LPOLESTR display = nullptr;
  ASSERT_EQ(m1->GetDisplayName(nullptr, nullptr, &display), S_OK);
  EXPECT_EQ(std::u16string(display), u"/dev/video7");
  CoTaskMemFree(display);

  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(m1->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReleaseAndGetVoid()), S_OK);
  ASSERT_TRUE(filter);
  ComPtr<IBaseFilter> nothing;
  EXPECT_TRUE(FAILED(m2->BindToObject(nullptr, nullptr, IID_IBaseFilter, nothing.ReleaseAndGetVoid())));
  ComPtr<IPropertyBag> bareBag;
  ASSERT_EQ(m2->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bareBag.ReleaseAndGetVoid()), S_OK);
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(bareBag->Read(u"FriendlyName", &v, nullptr), E_INVALIDARG);
}

TEST(MediaType, VideoSizesAndDeepCopies) {
  using platform::media::MakeVideoType;
  struct Case {
    GUID sub;
    LONG w, h;
    WORD bits;
    DWORD size;
  } cases[] = {
      {MEDIASUBTYPE_RGB24, 3, 2, 24, 24},  // rows padded to 4 bytes
      {MEDIASUBTYPE_RGB24, 640, 480, 24, 921600},
      {MEDIASUBTYPE_RGB32, 5, 3, 32, 60},
      {MEDIASUBTYPE_YUY2, 64, 48, 16, 6144},
  };
  for (const auto& c : cases) {
    CMediaType mt = MakeVideoType(c.sub, c.w, c.h, c.bits, UNITS / 25);
    const VIDEOINFOHEADER* vih = platform::media::VideoInfo(mt);
    ASSERT_NE(vih, nullptr);
    EXPECT_EQ(vih->bmiHeader.biSizeImage, c.size);
    EXPECT_EQ(mt.lSampleSize, c.size);
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
    ASSERT_NE(copy->pbFormat, mt.pbFormat);
    EXPECT_TRUE(mt == *copy);
    DeleteMediaType(copy);
  }
  CMediaType pcm = platform::media::MakePcmAudioType(48000, 2, 16);
  ASSERT_NE(platform::media::WaveFormat(pcm), nullptr);
  EXPECT_EQ(platform::media::WaveFormat(pcm)->nAvgBytesPerSec, 192000u);
  EXPECT_EQ(platform::media::VideoInfo(pcm), nullptr);
}

}  // namespace
