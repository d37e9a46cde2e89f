// The filter plugins loaded from the program folder, in real graphs: the video source over a
// shared block into the grabber, the mixer with two PCM inputs, and the sound-server sources.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "outside/filters/AudMix/IAudMix.h"
#include "outside/filters/AudSrc/IAudSrc.h"
#include "outside/filters/MicSrc/IMicSrc.h"
#include "outside/filters/SampGrab/ISampGrab.h"
#include "outside/filters/VirtSrc/IVirtSrc.h"
#include "platform/audio/pulse.h"
#include "platform/ipc/named_objects.h"
#include "platform/media/baseclasses.h"
#include "platform/media/graph.h"
#include "platform/win/text.h"

#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

namespace {

using platform::media::CBaseFilter;
using platform::media::CBasePin;
using platform::media::CMediaType;
using platform::media::CSourceStream;

// Creates a filter of a plugin in the program folder.
ComPtr<IBaseFilter> Make(const char* lib, const CLSID& clsid) {
  const char* bin = getenv("ORV_BIN_DIR");
  HMODULE m = CoLoadLibrary(std::string(bin ? bin : ".") + "/lib" + lib + ".so", TRUE);
  if (!m) return nullptr;  // the library stays loaded for the test's life
  auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(m, "DllGetClassObject"));
  ComPtr<IClassFactory> factory;
  if (!get || FAILED(get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return nullptr;
  ComPtr<IBaseFilter> f;
  factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&f));
  return f;
}

template <class T>
ComPtr<T> As(IBaseFilter* f, const IID& iid) {
  ComPtr<T> t;
  f->QueryInterface(iid, reinterpret_cast<void**>(&t));
  return t;
}

// Collects what a grabber hands over.
struct Collector : ISampGrabCallback {
  std::mutex lock;
  GRAB_VIDEO_FORMAT video{};
  GRAB_AUDIO_FORMAT audio{};
  struct Sample {
    int64_t ts, dur;
    std::vector<uint8_t> data;
  };
  std::vector<Sample> samples;
  int OnVideoFormat(const GRAB_VIDEO_FORMAT* f) override {
    std::lock_guard<std::mutex> g(lock);
    video = *f;
    return 0;
  }
  int OnAudioFormat(const GRAB_AUDIO_FORMAT* f) override {
    std::lock_guard<std::mutex> g(lock);
    audio = *f;
    return 0;
  }
  int OnSample(GRAB_SAMPLE* s) override {
    std::lock_guard<std::mutex> g(lock);
    samples.push_back({s->llTimeStamp, s->llDuration, std::vector<uint8_t>(s->pData, s->pData + s->uiLength)});
    return 0;
  }
  std::vector<Sample> Take() {
    std::lock_guard<std::mutex> g(lock);
    return samples;
  }
};

struct Graph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  Graph() {
    platform::media::CreateFilterGraph(&graph);
    graph.As(IID_IMediaControl, &control);
  }
  HRESULT Add(IBaseFilter* f, const char16_t* name) { return graph->AddFilter(f, name); }
  HRESULT Connect(IBaseFilter* up, IBaseFilter* down, int downPin = 0) {
    ComPtr<IEnumPins> e;
    std::vector<ComPtr<IPin>> outs, ins;
    for (auto [f, list] : {std::pair{up, &outs}, std::pair{down, &ins}}) {
      f->EnumPins(&e);
      IPin* p = nullptr;
      while (e->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        p->QueryDirection(&d);
        if ((list == &outs) == (d == PINDIR_OUTPUT)) list->push_back(ComPtr<IPin>::Attach(p));
        else p->Release();
      }
    }
    if (outs.empty() || static_cast<int>(ins.size()) <= downPin) return E_FAIL;
    return graph->Connect(outs[0], ins[downPin]);
  }
  // Pauses (streaming threads run, stream time does not), runs for runMs, stops.
  void PauseThenRun(int runMs) {
    ASSERT_EQ(control->Pause(), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(control->Run(), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(runMs));
    control->Stop();
  }
};

// Video source over a shared block into the grabber: the format arrives at connection; the
// frames come at the set rate, stamped n / rate, with the block's bytes.
TEST(VirtSrcIntoSampGrab, DeliversTheBlockAtTheFrameRate) {
  const int w = 64, h = 32, fps = 25;
  const std::string name = "FilterTestRGB24_" + std::to_string(getpid());
  platform::ipc::SharedMapping block;
  ASSERT_EQ(block.Open(name, w * h * 3, false), platform::ipc::SharedMapping::kCreated);
  std::memset(block.View(), 0x5A, w * h * 3);

  ComPtr<IBaseFilter> src = Make("VirtSrc", CLSID_VirtSrc), grab = Make("SampGrab", CLSID_SampGrab);
  ASSERT_TRUE(src && grab);
  auto v = As<IVirtSrc>(src, IID_IVirtSrc);
  for (auto [cw, ch, bits, rate] : {std::tuple{0, 32, 24, 25}, std::tuple{63, 32, 24, 25}, std::tuple{64, 32, 32, 25},
                                     std::tuple{64, 32, 24, 0}, std::tuple{64, 32, 24, 121}})
    EXPECT_EQ(v->SetOutputFormat(cw, ch, static_cast<WORD>(bits), rate), E_INVALIDARG) << cw << " " << bits << " " << rate;
  ASSERT_EQ(v->SetOutputFormat(w, h, 24, fps), S_OK);
  ASSERT_EQ(v->SetSourceName(name.c_str()), S_OK);
  Collector c;
  ASSERT_EQ(As<ISampGrab>(grab, IID_ISampGrab)->SetCallback(&c), S_OK);
  Graph g;
  g.Add(src, u"src");
  g.Add(grab, u"grab");
  ASSERT_EQ(g.Connect(src, grab), S_OK);
  EXPECT_EQ(v->SetOutputFormat(32, 16, 24, fps), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(c.video.nWidth, w);
  EXPECT_EQ(c.video.nHeight, h);
  EXPECT_EQ(c.video.nFrameRate, fps);
  EXPECT_EQ(c.video.nPicType, GRAB_PIC_RGB24);
  // Paused first: the streaming thread runs, but stream time starts only with Run.
  ASSERT_NO_FATAL_FAILURE(g.PauseThenRun(1000));
  As<ISampGrab>(grab, IID_ISampGrab)->SetCallback(nullptr);
  auto s = c.Take();
  ASSERT_GE(s.size(), 20u);
  EXPECT_LE(s.size(), 27u);  // paced by the clock, not as fast as possible
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(s[i].ts, int64_t(i) * UNITS / fps);
    ASSERT_EQ(s[i].data.size(), size_t(w * h * 3));
    EXPECT_EQ(s[i].data[100], 0x5A);
  }
  LONG delivered = 0, skipped = 0;
  v->GetFrameCounts(&delivered, &skipped);
  // The frame filled while the graph stops may be refused downstream.
  EXPECT_GE(delivered, static_cast<LONG>(s.size()));
  EXPECT_LE(delivered, static_cast<LONG>(s.size()) + 1);
  EXPECT_EQ(skipped, 0);
}

// A PCM source of constant samples, stamped from 0, as fast as it is read.
class CConstPin : public CSourceStream {
 public:
  CConstPin(CBaseFilter* f, int16_t value, int blocks) : CSourceStream(f, u"Out"), m_value(value), m_blocks(blocks) {}
  HRESULT CheckMediaType(const CMediaType& mt) override { return mt == Type() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT GetMediaType(int pos, CMediaType* mt) override {
    if (pos) return VFW_S_NO_MORE_ITEMS;
    *mt = Type();
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* r) override {
    r->cBuffers = 4;
    r->cbBuffer = 882 * 4;
    r->cbAlign = 1;
    ALLOCATOR_PROPERTIES act{};
    return a->SetProperties(r, &act);
  }
  HRESULT FillBuffer(IMediaSample* s) override {
    if (m_n >= m_blocks) return S_FALSE;
    BYTE* p = nullptr;
    s->GetPointer(&p);
    auto* d = reinterpret_cast<int16_t*>(p);
    for (int i = 0; i < 882 * 2; ++i) d[i] = m_value;
    REFERENCE_TIME a = REFERENCE_TIME(m_n) * 200000, b = a + 200000;
    s->SetTime(&a, &b);
    s->SetActualDataLength(882 * 4);
    ++m_n;
    return S_OK;
  }
  static CMediaType Type() { return platform::media::MakePcmAudioType(44100, 2, 16); }

 private:
  int16_t m_value;
  int m_blocks;
  int m_n = 0;
};

class CConstSource : public CBaseFilter {
 public:
  CConstSource(int16_t value, int blocks) : CBaseFilter(GUID_NULL, u"const"), m_pin(this, value, blocks) {}
  ~CConstSource() override { Stop(); }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

 private:
  CConstPin m_pin;
};

// Two inputs that run far ahead of the clock are held back and mixed sample by sample with
// their volumes; the output is contiguous 20 ms blocks, silent once the inputs have ended.
TEST(AudMix, MixesByTimeStampWithVolumes) {
  ComPtr<IBaseFilter> mix = Make("AudMix", CLSID_AudMix), grab = Make("SampGrab", CLSID_SampGrab);
  ASSERT_TRUE(mix && grab);
  auto control = As<IAudMix>(mix, IID_IAudMix);
  EXPECT_EQ(control->SetVolume(0, 10.5f), E_INVALIDARG);
  EXPECT_EQ(control->SetVolume(2, 1.0f), E_INVALIDARG);
  ASSERT_EQ(control->SetVolume(0, 0.5f), S_OK);
  ASSERT_EQ(control->SetVolume(1, 2.0f), S_OK);
  ComPtr<IBaseFilter> a(new CConstSource(1000, 25)), b(new CConstSource(3000, 25));  // 0.5 s each
  Collector c;
  As<ISampGrab>(grab, IID_ISampGrab)->SetCallback(&c);
  Graph g;
  g.Add(a, u"a");
  g.Add(b, u"b");
  g.Add(mix, u"mix");
  g.Add(grab, u"grab");
  ASSERT_EQ(g.Connect(a, mix, 0), S_OK);
  ASSERT_EQ(g.Connect(b, mix, 1), S_OK);
  ASSERT_EQ(g.Connect(mix, grab), S_OK);
  EXPECT_EQ(c.audio.nSamplesPerSec, 44100);
  EXPECT_EQ(c.audio.nChannels, 2);
  ASSERT_NO_FATAL_FAILURE(g.PauseThenRun(1000));
  As<ISampGrab>(grab, IID_ISampGrab)->SetCallback(nullptr);
  auto s = c.Take();
  ASSERT_GE(s.size(), 30u);
  EXPECT_LE(s.size(), 50u);  // real time, after the mixing latency
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(s[i].ts, int64_t(i) * 200000);
    ASSERT_EQ(s[i].data.size(), 882u * 4);
    const int16_t* d = reinterpret_cast<const int16_t*>(s[i].data.data());
    int expect = i < 25 ? 6500 : 0;
    EXPECT_EQ(d[0], expect) << "block " << i;
    EXPECT_EQ(d[882 * 2 - 1], expect) << "block " << i;
  }
}

// Plays a tone into the default sink while it lives.
struct Tone {
  pid_t pid = 0;
  Tone() {
    const char* argv[] = {"ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i", "sine=frequency=440:duration=6",
                          "-f", "pulse", "-device", "speaker", "tone", nullptr};
    posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ);
  }
  ~Tone() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

int Peak(const std::vector<Collector::Sample>& s) {
  int peak = 0;
  for (auto& x : s) {
    const int16_t* d = reinterpret_cast<const int16_t*>(x.data.data());
    for (size_t i = 0; i < x.data.size() / 2; ++i) peak = std::max(peak, std::abs(int(d[i])));
  }
  return peak;
}

// The sound-server sources in real time: the computer's sound carries the tone that plays;
// the microphone is found by its friendly name and delivers its sine no faster than the clock.
// (The test server's null sink starts its monitor about 1.5 s late, hence the long run.)
TEST(PulseSources, ComputerSoundAndMicrophone) {
  std::vector<platform::audio::PulseSourceInfo> sources;
  ASSERT_TRUE(platform::audio::EnumerateSources(&sources)) << "no sound server";
  std::string mic;
  for (auto& s : sources)
    if (s.name == "sine_mic") mic = s.description;
  ASSERT_FALSE(mic.empty());

  ComPtr<IBaseFilter> micSrc = Make("MicSrc", CLSID_MicSrc);
  ASSERT_TRUE(micSrc);
  auto init = As<IMicSrc>(micSrc, IID_IMicSrc);
  EXPECT_EQ(init->InitMicDevice(u""), E_INVALIDARG);
  EXPECT_EQ(init->InitMicDevice(u"No Such Microphone"), E_FAIL);
  ASSERT_EQ(init->InitMicDevice(platform::Utf8ToUtf16(mic).c_str()), S_OK);

  Tone tone;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  struct Leg {
    ComPtr<IBaseFilter> src, grab;
    Collector c;
  };
  Leg legs[2];
  legs[0].src = Make("AudSrc", CLSID_AudSrc);
  legs[1].src = micSrc;
  Graph g;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(legs[i].src);
    legs[i].grab = Make("SampGrab", CLSID_SampGrab);
    As<ISampGrab>(legs[i].grab, IID_ISampGrab)->SetCallback(&legs[i].c);
    g.Add(legs[i].src, i ? u"mic" : u"computer");
    g.Add(legs[i].grab, i ? u"grab mic" : u"grab computer");
    ASSERT_EQ(g.Connect(legs[i].src, legs[i].grab), S_OK);
  }
  ASSERT_EQ(g.control->Run(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  g.control->Stop();
  for (auto& l : legs) As<ISampGrab>(l.grab, IID_ISampGrab)->SetCallback(nullptr);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i ? "microphone" : "computer sound");
    auto s = legs[i].c.Take();
    EXPECT_GE(s.size(), 30u);
    EXPECT_LE(s.size(), 156u);
    EXPECT_GT(Peak(s), 1000);
    for (size_t k = 1; k < s.size(); ++k) EXPECT_EQ(s[k].ts, s[k - 1].ts + s[k - 1].dur);
  }
}

}  // namespace
