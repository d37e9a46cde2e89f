#include "base/graph/GraphHelpers.h"

#include <gtest/gtest.h>

#include "platform/audio/pulse.h"
#include "platform/media/devenum.h"
#include "platform/media/graph.h"
#include "platform/media/tests/test_filters.h"
#include "platform/video/v4l2_devices.h"
#include "platform/win/text.h"

using namespace testfilters;
using platform::media::DeviceRecord;

namespace {

ComPtr<IGraphBuilder> NewGraph() {
  ComPtr<IGraphBuilder> g;
  EXPECT_EQ(platform::media::CreateFilterGraph(&g), S_OK);
  return g;
}

std::u16string PinName(IPin* pin) {
  PIN_INFO info{};
  if (!pin || FAILED(pin->QueryPinInfo(&info))) return u"";
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

std::vector<std::u16string> FilterNames(IFilterGraph* g) {
  std::vector<std::u16string> names;
  ComPtr<IEnumFilters> e;
  g->EnumFilters(&e);
  IBaseFilter* f = nullptr;
  ULONG got = 0;
  while (e->Next(1, &f, &got) == S_OK) {
    FILTER_INFO info{};
    f->QueryFilterInfo(&info);
    if (info.pGraph) info.pGraph->Release();
    names.push_back(info.achName);
    f->Release();
  }
  return names;
}

TEST(GraphHelpers, PinsByDirectionAndConnection) {
  auto graph = NewGraph();
  auto a = MakeTestFilter(u"A", 2, 2);
  a->outputsFirst = true;  // the direction is what counts, not the order
  auto b = MakeTestFilter(u"B", 1, 0);
  graph->AddFilter(a, u"A");
  graph->AddFilter(b, u"B");

  ComPtr<IPin> in = ComPtr<IPin>::Attach(GetUnconnectedPin(a, TRUE));
  ComPtr<IPin> out = ComPtr<IPin>::Attach(GetUnconnectedPin(a, FALSE));
  EXPECT_EQ(PinName(in), u"In0");
  EXPECT_EQ(PinName(out), u"Out0");
  EXPECT_EQ(GetUnconnectedPin(b, FALSE), nullptr);
  EXPECT_EQ(GetUnconnectedPin(nullptr, TRUE), nullptr);

  ASSERT_EQ(ConnectFilters(graph, a, b), S_OK);
  // Out0 is taken now: the next free output is Out1, while GetPin still gives Out0.
  ComPtr<IPin> free = ComPtr<IPin>::Attach(GetUnconnectedPin(a, FALSE));
  ComPtr<IPin> first = ComPtr<IPin>::Attach(GetPin(a, FALSE));
  EXPECT_EQ(PinName(free), u"Out1");
  EXPECT_EQ(PinName(first), u"Out0");
  ComPtr<IPin> bIn = ComPtr<IPin>::Attach(GetPin(b, TRUE));
  EXPECT_EQ(PinName(bIn), u"In0");
  EXPECT_EQ(GetUnconnectedPin(b, TRUE), nullptr);
  EXPECT_EQ(RemoveAllFilters(graph), S_OK);
}

TEST(GraphHelpers, ConnectFiltersResults) {
  auto graph = NewGraph();
  auto src = MakeTestFilter(u"Src", 0, 1);
  auto sink = MakeTestFilter(u"Sink", 1, 0);
  auto other = MakeTestFilter(u"Other", 0, 1);
  auto audioSink = MakeTestFilter(u"Audio", 1, 0, PinTypes{{CMediaType(MEDIATYPE_Audio)}});
  for (auto* f : {src.Get(), sink.Get(), other.Get(), audioSink.Get()}) graph->AddFilter(f, nullptr);

  EXPECT_EQ(ConnectFilters(nullptr, src, sink), E_INVALIDARG);
  EXPECT_EQ(ConnectFilters(graph, nullptr, sink), E_INVALIDARG);
  EXPECT_EQ(ConnectFilters(graph, src, nullptr), E_INVALIDARG);
  EXPECT_EQ(ConnectFilters(graph, sink, src), E_FAIL);  // no output pin on the sink
  EXPECT_TRUE(FAILED(ConnectFilters(graph, src, audioSink)));  // no common media type
  ASSERT_EQ(ConnectFilters(graph, src, sink), S_OK);
  // The sink's only input is taken.
  EXPECT_EQ(ConnectFilters(graph, other, sink), E_FAIL);
  EXPECT_EQ(RemoveAllFilters(graph), S_OK);
}

TEST(GraphHelpers, RemoveDownstreamThenAll) {
  int before = g_liveFilters;
  {
    auto graph = NewGraph();
    // src -> mid -> sink1, src -> sink2 (src has two outputs); up -> src; lone stays apart.
    auto up = MakeTestFilter(u"Up", 0, 1);
    auto src = MakeTestFilter(u"Src", 1, 2);
    auto mid = MakeTestFilter(u"Mid", 1, 1);
    auto sink1 = MakeTestFilter(u"Sink1", 1, 0);
    auto sink2 = MakeTestFilter(u"Sink2", 1, 0);
    auto lone = MakeTestFilter(u"Lone", 1, 0);
    for (auto& f : {up, src, mid, sink1, sink2, lone}) {
      FILTER_INFO info{};
      f->QueryFilterInfo(&info);
      graph->AddFilter(f, info.achName);
    }
    ASSERT_EQ(ConnectFilters(graph, up, src), S_OK);
    ASSERT_EQ(ConnectFilters(graph, src, mid), S_OK);
    ASSERT_EQ(ConnectFilters(graph, mid, sink1), S_OK);
    ASSERT_EQ(ConnectFilters(graph, src, sink2), S_OK);

    RemoveDownstreamFilters(graph, src);
    EXPECT_EQ(FilterNames(graph), (std::vector<std::u16string>{u"Up", u"Src", u"Lone"}));
    // The source keeps its upstream connection; its outputs are free again.
    EXPECT_TRUE(src->Input(0)->IsConnected());
    EXPECT_FALSE(src->Output(0)->IsConnected());
    EXPECT_FALSE(src->Output(1)->IsConnected());
    EXPECT_FALSE(mid->Input(0)->IsConnected());
    EXPECT_FALSE(mid->Output(0)->IsConnected());

    EXPECT_EQ(RemoveAllFilters(graph), S_OK);
    EXPECT_TRUE(FilterNames(graph).empty());
    EXPECT_FALSE(src->Input(0)->IsConnected());
    // Only our own references are left.
    for (CTestFilter* f : {up.Get(), src.Get(), mid.Get(), sink1.Get(), sink2.Get(), lone.Get()})
      EXPECT_EQ(f->RefCount(), 1u);
  }
  EXPECT_EQ(g_liveFilters, before);
}

// Synthetic devices of both categories, registered for the test's duration.
class DeviceHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_shared<platform::video::CSyntheticBackend>();
    backend->AddDevice({"/synthetic/plain", "Plain Cam", {{platform::video::kFormatYUYV, 64, 48, 30, 1}}});
    backend->AddDevice({"/synthetic/dv", "Tape Cam",
                        {{platform::video::kFormatYUYV, 64, 48, 30, 1}, {platform::video::kFormatDV, 720, 576, 25, 1}}});
    m_video = platform::video::CreateVideoDeviceProvider(backend);

    // Twins: one friendly name; the filters' own names tell them apart.
    std::vector<DeviceRecord> twins;
    for (const char16_t* id : {u"twin-1", u"twin-2"}) {
      DeviceRecord d;
      d.friendlyName = u"Twin Cam";
      d.displayName = std::u16string(u"/synthetic/") + id;
      std::u16string filterName = id;
      d.create = [filterName](IBaseFilter** f) {
        *f = new CTestFilter(filterName, 0, 1, Rgb24());
        (*f)->AddRef();
        return S_OK;
      };
      twins.push_back(d);
    }
    m_twins = std::make_shared<platform::media::CStaticDeviceProvider>(CLSID_VideoInputDeviceCategory, twins);

    DeviceRecord described;
    described.description = u"Described Mic";
    described.displayName = u"described";
    described.create = [](IBaseFilter** f) {
      *f = new CTestFilter(u"Described Mic", 0, 1, PinTypes{{platform::media::MakePcmAudioType(44100, 2, 16)}});
      (*f)->AddRef();
      return S_OK;
    };
    m_audio = std::make_shared<platform::media::CStaticDeviceProvider>(CLSID_AudioInputDeviceCategory,
                                                                       std::vector<DeviceRecord>{described});
    platform::media::RegisterDeviceProvider(m_twins);
    platform::media::RegisterDeviceProvider(m_video);
    platform::media::RegisterDeviceProvider(m_audio);
  }
  void TearDown() override {
    platform::media::UnregisterDeviceProvider(m_twins);
    platform::media::UnregisterDeviceProvider(m_video);
    platform::media::UnregisterDeviceProvider(m_audio);
  }
  std::shared_ptr<platform::media::IDeviceProvider> m_twins, m_video, m_audio;
};

std::u16string FilterName(IBaseFilter* f) {
  if (!f) return u"(none)";
  FILTER_INFO info{};
  f->QueryFilterInfo(&info);
  return info.achName;
}

TEST_F(DeviceHelpers, FindsByExactNameAndDisplayName) {
  struct Case {
    const char16_t* name;
    const char16_t* display;
    const char16_t* filter;  // the bound filter's own name; null: nothing found
  } cases[] = {
      {u"Twin Cam", u"/synthetic/twin-2", u"twin-2"},  // the display name picks the second twin
      {u"Twin Cam", u"", u"twin-1"},                   // no display name: the first
      {u"Twin Cam", nullptr, u"twin-1"},
      {u"Twin Cam", u"/synthetic/twin-1", u"twin-1"},
      {u"Twin Cam", u"/synthetic/twin-3", nullptr},
      {u"twin cam", nullptr, nullptr},  // letter case matters
      {u"Twin", nullptr, nullptr},
      {u"Plain Cam", u"/synthetic/plain", u"Plain Cam"},  // a capture filter of the video backend
      {nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? platform::Utf16ToUtf8(c.name) : "(null)");
    SCOPED_TRACE(c.display ? platform::Utf16ToUtf8(c.display) : "(null)");
    ComPtr<IBaseFilter> f = ComPtr<IBaseFilter>::Attach(FindVideoCaptureDevice(c.name, c.display));
    EXPECT_EQ(FilterName(f), c.filter ? c.filter : u"(none)");
  }
}

TEST_F(DeviceHelpers, DescriptionOnlyDeviceAndDV) {
  ComPtr<IBaseFilter> mic = ComPtr<IBaseFilter>::Attach(FindAudioCaptureDevice(u"Described Mic", nullptr));
  ASSERT_TRUE(mic);
  EXPECT_EQ(FilterName(mic), u"Described Mic");
  EXPECT_EQ(FindVideoCaptureDevice(u"Described Mic", nullptr), nullptr);  // other category

  EXPECT_TRUE(IsDVCaptureDevice(u"Tape Cam", nullptr));
  EXPECT_TRUE(IsDVCaptureDevice(u"Tape Cam", u"/synthetic/dv"));
  EXPECT_FALSE(IsDVCaptureDevice(u"Tape Cam", u"/synthetic/plain"));
  EXPECT_FALSE(IsDVCaptureDevice(u"Plain Cam", nullptr));
  EXPECT_FALSE(IsDVCaptureDevice(u"No Such Cam", nullptr));
}

// The test command's sound server: the sine source is a microphone.
TEST(AudioDevices, SineSourceIsFoundByNameAndCaptures) {
  std::vector<platform::audio::PulseSourceInfo> sources;
  std::string error;
  ASSERT_TRUE(platform::audio::EnumerateSources(&sources, &error)) << error;
  const platform::audio::PulseSourceInfo* sine = nullptr;
  for (auto& s : sources)
    if (s.name == "sine_mic") sine = &s;
  ASSERT_NE(sine, nullptr);
  std::u16string name = platform::Utf8ToUtf16(sine->description);

  ComPtr<IBaseFilter> byName = ComPtr<IBaseFilter>::Attach(FindAudioCaptureDevice(name.c_str(), nullptr));
  ComPtr<IBaseFilter> byBoth = ComPtr<IBaseFilter>::Attach(FindAudioCaptureDevice(name.c_str(), u"sine_mic"));
  EXPECT_TRUE(byName);
  ASSERT_TRUE(byBoth);
  EXPECT_EQ(FindAudioCaptureDevice(name.c_str(), u"speaker.monitor"), nullptr);

  // The filter captures the sine into a graph.
  auto graph = NewGraph();
  auto sink = MakeTestFilter(u"Sink", 1, 0, PinTypes{{CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}});
  graph->AddFilter(byBoth, u"Mic");
  graph->AddFilter(sink, u"Sink");
  ASSERT_EQ(ConnectFilters(graph, byBoth, sink), S_OK);
  ComPtr<IMediaControl> control;
  ASSERT_EQ(graph.As(IID_IMediaControl, &control), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_TRUE(sink->Input(0)->WaitFor(10, 5000));
  control->Stop();
  // Contiguous 20-ms blocks of 44.1 kHz stereo; the sine is not silence.
  auto samples = sink->Input(0)->Samples();
  ASSERT_GE(samples.size(), 10u);
  bool sound = false;
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(samples[i].length, 882 * 4);
    EXPECT_EQ(samples[i].end - samples[i].start, 200000);
    if (i) {
      EXPECT_EQ(samples[i].start, samples[i - 1].end);
    }
    sound = sound || samples[i].first != 0;
  }
  EXPECT_TRUE(sound);
  RemoveDownstreamFilters(graph, byBoth);
  EXPECT_EQ(RemoveAllFilters(graph), S_OK);
}

}  // namespace
