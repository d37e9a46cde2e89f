// The sound path against the real parts: libAudFile.so, the system's audio renderer and a
// PulseAudio daemon of the test's own, heard on its default sink's monitor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "base/com/FileCom.h"
#include "engine/videofile/AudioPlayback.h"
#include "engine/videofile/VideoFilePlayback.h"
#include "engine/videofile/tests/MediaFiles.h"
#include "engine/videofile/tests/ToneMeter.h"
#include "platform/audio/pulse.h"
#include "platform/win/module.h"
#include "platform/win/text.h"
#include "testbed/common/PrivatePulse.h"

namespace {

std::u16string BinFolder() {
  const char* bin = getenv("ORV_BIN_DIR");
  return platform::Utf8ToUtf16(std::string(bin ? bin : ".") + "/");
}

TEST(VideoFileSound, ToneOfThePlayingFileIsHeardOnTheDefaultSink) {
  testbed::PrivatePulse pulse;
  ASSERT_TRUE(pulse.Ready());
  pulse.Use();
  testbed::TempDir dir;
  const std::string clip = videotest::MakeClip(dir, "tone.mkv", 6, 10);
  ASSERT_FALSE(clip.empty());

  PLAYBACK_HOOKS hooks;
  hooks.makeAudio = [](const WAVEFORMATEX& wf) {
    auto audio = std::make_unique<CAudioPlayback>(&wf, BinFolder());
    EXPECT_EQ(audio->CreateAudioRenderGraph(), 0);
    return audio;
  };
  platform::audio::CPulseCapture monitor;
  std::string error;
  ASSERT_TRUE(monitor.Open("speaker.monitor", 48000, 1, 4800, &error)) << error;
  CVideoFilePlayback player(clip.c_str(), hooks);
  ASSERT_EQ(player.Start(), 0);
  // Three seconds of what the sink plays; the tone must be in the last two.
  std::vector<int16_t> heard(48000 * 3);
  ASSERT_TRUE(monitor.Read(heard.data(), heard.size() * 2, &error)) << error;
  std::vector<int16_t> tail(heard.begin() + 48000, heard.end());
  // By 100 ms blocks: a gap the sound server leaves on a busy machine costs only its block.
  const videotest::ToneMeasure tone = videotest::MeasureToneInBlocks(tail, 48000, 1000, 4800);
  EXPECT_GT(tone.rms, 1000.0);
  EXPECT_GT(tone.share, 0.8);
  EXPECT_LT(videotest::MeasureToneInBlocks(tail, 48000, 440, 4800).share, 0.05);
}

TEST(VideoFileSound, AudFileChecksWhatItIsGiven) {
  const std::u16string path = BinFolder() + platform::Utf8ToUtf16(platform::LibraryFileName("AudFile.dll"));
  HMODULE module = nullptr;
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(FileCoCreateInstance(path.c_str(), &module, CLSID_AudFile, &filter), S_OK);
  {
    ComPtr<IAudioSampleSource> source;
    ASSERT_EQ(filter.As(IID_IAudioSampleSource, &source), S_OK);
    WAVEFORMATEX bad = MakePcmWaveFormat(2, 48000, 16);
    bad.nBlockAlign = 3;
    EXPECT_EQ(source->SetWaveFormat(&bad), E_INVALIDARG);
    EXPECT_EQ(source->SetWaveFormat(nullptr), E_POINTER);
    const WAVEFORMATEX wf = MakePcmWaveFormat(2, 48000, 16);
    ASSERT_EQ(source->SetWaveFormat(&wf), S_OK);
    std::vector<BYTE> block(wf.nAvgBytesPerSec);  // one second
    AUDIO_SAMPLES odd{block.data(), 6, 0};
    EXPECT_EQ(source->DeliverSamples(&odd), E_INVALIDARG);
    EXPECT_EQ(source->DeliverSamples(nullptr), E_POINTER);
    // The queue holds four seconds; the fifth pushes the oldest out.
    for (int s = 0; s < 4; ++s) {
      AUDIO_SAMPLES one{block.data(), static_cast<uint32_t>(block.size()), s * 10000000LL};
      EXPECT_EQ(source->DeliverSamples(&one), S_OK) << s;
    }
    AUDIO_SAMPLES fifth{block.data(), static_cast<uint32_t>(block.size()), 40000000};
    EXPECT_EQ(source->DeliverSamples(&fifth), S_FALSE);
  }
  filter.Release();
  CoFreeLibrary(module);

  // Without the library there is no graph.
  const WAVEFORMATEX wf = MakePcmWaveFormat(2, 48000, 16);
  CAudioPlayback missing(&wf, u"/nonexistent/");
  EXPECT_EQ(missing.CreateAudioRenderGraph(), -1);
  AUDIO_SAMPLES none{nullptr, 0, 0};
  EXPECT_EQ(missing.DeliverFrame(&none), -7);
  EXPECT_EQ(missing.DeliverFrame(nullptr), -7);
}

}  // namespace
