#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "encoder/codec/MivLiveCodec.h"
#include "platform/win/module.h"
#include "platform/win/text.h"
#include "testbed/common/TempDir.h"

namespace {

TEST(CodecInterface, SettersAndTheirClamps) {
  struct Case {
    const char* name;
    std::function<void(CMivLiveCodec&)> act;
    std::function<void(const CMivLiveCodec&)> check;
  } cases[] = {
      {"gain above 10", [](CMivLiveCodec& c) { c.SetFadeRation(12.5); },
       [](const CMivLiveCodec& c) { EXPECT_DOUBLE_EQ(c.Setting().m_dFadeRation, 10.0); }},
      {"gain below 0", [](CMivLiveCodec& c) { c.SetFadeRation(-1); },
       [](const CMivLiveCodec& c) { EXPECT_DOUBLE_EQ(c.Setting().m_dFadeRation, 0.0); }},
      {"gain inside", [](CMivLiveCodec& c) { c.SetFadeRation(0.5); },
       [](const CMivLiveCodec& c) { EXPECT_DOUBLE_EQ(c.Setting().m_dFadeRation, 0.5); }},
      {"record type sets 256 kbit/s", [](CMivLiveCodec& c) { c.SetAudioBitrate(64), c.SetLiveRecordType(1); },
       [](const CMivLiveCodec& c) {
         EXPECT_EQ(c.Setting().m_nAudioBitrate, 256000);
         EXPECT_EQ(c.LiveRecordType(), 1);
       }},
      {"a later audio bit rate wins", [](CMivLiveCodec& c) { c.SetLiveRecordType(1), c.SetAudioBitrate(96); },
       [](const CMivLiveCodec& c) { EXPECT_EQ(c.Setting().m_nAudioBitrate, 96000); }},
      {"live types keep the bit rate", [](CMivLiveCodec& c) { c.SetAudioBitrate(64), c.SetLiveRecordType(2); },
       [](const CMivLiveCodec& c) { EXPECT_EQ(c.Setting().m_nAudioBitrate, 64000); }},
      {"x264 strings", [](CMivLiveCodec& c) {
         c.SetX264EncodeParam("keyint=60");
         c.SetX264EncodePreset("superfast");
         c.SetX264EncodeProfile("baseline");
         c.SetX264EncodeTune("film");
       },
       [](const CMivLiveCodec& c) {
         EXPECT_STREQ(c.Setting().m_szX264Opts, "keyint=60");
         EXPECT_STREQ(c.Setting().m_szX264Preset, "superfast");
         EXPECT_STREQ(c.Setting().m_szX264Profile, "baseline");
         EXPECT_STREQ(c.Setting().m_szX264Tune, "film");
       }},
      {"empty or null strings keep the old value", [](CMivLiveCodec& c) {
         c.SetX264EncodeParam(nullptr);
         c.SetX264EncodePreset("");
         c.SetX264EncodeProfile(nullptr);
         c.SetX264EncodeTune("");
         c.SetFileSavePath(u"");
       },
       [](const CMivLiveCodec& c) {
         EXPECT_STREQ(c.Setting().m_szX264Opts, "");
         EXPECT_STREQ(c.Setting().m_szX264Preset, "veryfast");
         EXPECT_STREQ(c.Setting().m_szX264Profile, "high");
         EXPECT_EQ(c.SavePath(), u"/codec/Record/");
       }},
      {"long strings are cut", [](CMivLiveCodec& c) {
         c.SetX264EncodeParam(std::string(2000, 'k').c_str());
         c.SetX264EncodePreset(std::string(80, 'p').c_str());
         c.SetFileSavePath(std::u16string(600, u'f').c_str());
       },
       [](const CMivLiveCodec& c) {
         EXPECT_EQ(std::string(c.Setting().m_szX264Opts).size(), 1023u);
         EXPECT_EQ(std::string(c.Setting().m_szX264Preset).size(), 49u);
         EXPECT_EQ(c.SavePath().size(), 511u);
       }},
      {"plain flags and numbers", [](CMivLiveCodec& c) {
         c.SetChannelMode(2);
         c.EnableLogo(1);
         c.SetAdjust(1);
         c.SetRescaleMethod(512);
         c.SetStreamFormat(1);
         c.SetEncodeDelayTime(10);
         c.SetDeinterlaced(0);
         c.SetPause(1);
       },
       [](const CMivLiveCodec& c) {
         EXPECT_EQ(c.Setting().m_nChannelMode, 2);
         EXPECT_EQ(c.Setting().m_bLogo, 1);
         EXPECT_EQ(c.Setting().m_bAdjust, 1);
         EXPECT_EQ(c.Setting().m_nRescaleMethod, 512);
         EXPECT_EQ(c.Setting().m_nStreamFormat, 1);
         EXPECT_EQ(c.Setting().m_nEncodeDelayTime, 10);
         EXPECT_EQ(c.Setting().m_bDeinterlaced, 0);
       }},
      {"half frame rate halves the next video rate", [](CMivLiveCodec& c) {
         c.SetHalfFrameRate(1);
         VIDEO_PARAM v{1000000, 1200000, 25, 640, 360, PIC_YUV420};
         EXPECT_EQ(c.SetVideoParam(&v), 0);
       },
       [](const CMivLiveCodec& c) {
         EXPECT_EQ(c.VideoParam().nFrameRate, 12);
         EXPECT_TRUE(c.VideoSet());
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CMivLiveCodec codec("/codec/");
    k.act(codec);
    k.check(codec);
  }
}

TEST(CodecInterface, DefaultsAndRefusals) {
  testbed::TempDir dir;
  CMivLiveCodec codec(dir.dir());
  EXPECT_EQ(codec.VideoParam().nBitrate, 400000);
  EXPECT_EQ(codec.VideoParam().nMaxBitrate, 450000);
  EXPECT_EQ(codec.VideoParam().nFrameRate, 25);
  EXPECT_EQ(codec.VideoParam().nWidth, 640);
  EXPECT_EQ(codec.VideoParam().nHeight, 480);
  EXPECT_EQ(codec.AudioParam().nSamplesPerSec, 32000);
  EXPECT_EQ(codec.SavePath(), platform::Utf8ToUtf16(dir.dir() + "Record/"));
  EXPECT_EQ(codec.Init(), 0);
  EXPECT_EQ(codec.GetUploadSpeed(), 0.0);
  EXPECT_EQ(codec.SetAudioBitrate(128), 128000);

  EXPECT_EQ(codec.SetVideoParam(nullptr), -1);
  EXPECT_EQ(codec.SetAudioParam(nullptr), -1);
  for (AUDIO_PARAM a : {AUDIO_PARAM{0, 2, 44100, 16}, AUDIO_PARAM{64000, 0, 44100, 16},
                        AUDIO_PARAM{64000, 2, 0, 16}, AUDIO_PARAM{64000, 2, 44100, 0},
                        AUDIO_PARAM{64000, 2, -22050, 16}})  // no resampler for that rate
    EXPECT_EQ(codec.SetAudioParam(&a), -1);
  EXPECT_FALSE(codec.AudioSet());

  // Empty frames are refused; a frame before any format is refused too.
  BYTE data[4] = {};
  CODEC_FRAME empty{CODEC_FRAME_VIDEO, 0, 0, 0, 0, data};
  EXPECT_EQ(codec.Encode(nullptr), -1);
  EXPECT_EQ(codec.Encode(&empty), -1);
  CODEC_FRAME nodata{CODEC_FRAME_VIDEO, 0, 0, 0, 4, nullptr};
  EXPECT_EQ(codec.Encode(&nodata), -1);
  CODEC_FRAME frame{CODEC_FRAME_AUDIO, 0, 0, 0, 4, data};
  EXPECT_EQ(codec.Encode(&frame), -1);

  // Paused before the start: taken without starting.
  AUDIO_PARAM a{64000, 2, 44100, 16};
  EXPECT_EQ(codec.SetAudioParam(&a), 0);
  codec.SetPause(1);
  EXPECT_EQ(codec.GetPause(), 1);
  EXPECT_EQ(codec.Encode(&frame), 0);

  EXPECT_EQ(codec.EnableAdvItem(0, 1), -1);
  EXPECT_EQ(codec.EnableAdvItem(-1, 1), -1);
}

TEST(CodecInterface, DisabledStreamsAreNotSet) {
  testbed::TempDir dir;
  dir.write("MivLiveCodec.ini", "[Audio]\nEnable=0\n[VQ0]\nEnable=0\n");
  CMivLiveCodec codec(dir.dir());
  VIDEO_PARAM v{1000000, 1200000, 25, 640, 360, PIC_YUV420};
  AUDIO_PARAM a{64000, 2, 44100, 16};
  EXPECT_EQ(codec.SetVideoParam(&v), 0);
  EXPECT_EQ(codec.SetAudioParam(&a), 0);
  EXPECT_FALSE(codec.VideoSet());
  EXPECT_FALSE(codec.AudioSet());
}

// Starts that fail after some of the stages were built: the failure is final, and what was
// built is freed (the sanitizer run sees any leak or double free of the teardown).
TEST(CodecInterface, StartsFailingMidwayFreeWhatTheyBuilt) {
  struct Case {
    const char* name;
    const char* ini;
    const char* saveFolder;  // null: the test folder
    int format;              // 0 FLV, 1 MP4
  } cases[] = {
      {"picture size the settings make odd", "[VQ0]\nRescale=1\nResWidth=642\nResHeight=359\n", nullptr, 0},
      {"x264 refuses the tune", "[VQ0]\nx264Tune=nosuchtune\n", nullptr, 1},
      {"output file cannot be opened, both encoders open", "", "/proc/", 0},
      {"MP4 output cannot be opened", "", "/proc/", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testbed::TempDir dir;
    dir.write("MivLiveCodec.ini", k.ini);
    CMivLiveCodec codec(dir.dir());
    codec.SetLiveRecordType(LIVE_TYPE_RECORD);
    codec.SetStreamFormat(k.format);
    codec.SetFileSavePath(platform::Utf8ToUtf16(k.saveFolder ? k.saveFolder : dir.dir()).c_str());
    VIDEO_PARAM v{800000, 900000, 25, 640, 360, PIC_YUV420};
    AUDIO_PARAM a{64000, 2, 48000, 16};
    ASSERT_EQ(codec.SetVideoParam(&v), 0);
    ASSERT_EQ(codec.SetAudioParam(&a), 0);
    std::vector<uint8_t> pic(640 * 360 * 3 / 2, 128);
    CODEC_FRAME cf{CODEC_FRAME_VIDEO, 0, 0, 400000, uint32_t(pic.size()), pic.data()};
    EXPECT_EQ(codec.Encode(&cf), -1);
    EXPECT_FALSE(codec.Started());
    EXPECT_FALSE(codec.Failed());
    EXPECT_EQ(codec.Encode(&cf), -1);
    codec.Stop();
  }
}

TEST(CodecInterface, LibraryExports) {
  const char* bin = getenv("ORV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  void* lib = platform::LoadLibraryAbs(std::string(bin) + "/libMivLiveCodec.so");
  ASSERT_NE(lib, nullptr);
  auto create = reinterpret_cast<PFN_CreateMivLiveCodec>(platform::GetProcAddress(lib, "CreateMivLiveCodec"));
  auto get = reinterpret_cast<PFN_CreateMivLiveCodec>(platform::GetProcAddress(lib, "GetMivLiveCodec"));
  ASSERT_TRUE(create && get);
  EXPECT_EQ(create(nullptr), -1);
  EXPECT_EQ(get(nullptr), E_INVALIDARG);
  IMivLiveCodec* a = nullptr;
  IMivLiveCodec* b = nullptr;
  ASSERT_EQ(create(&a), 0);
  ASSERT_EQ(create(&b), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->SetAudioBitrate(32), 32000);
  delete a;
  delete b;
  IMivLiveCodec* g1 = nullptr;
  IMivLiveCodec* g2 = nullptr;
  ASSERT_EQ(get(&g1), 0);
  ASSERT_EQ(get(&g2), 0);
  EXPECT_EQ(g1, g2);
  // Nothing else leaks out of the library.
  EXPECT_EQ(platform::GetProcAddress(lib, "_ZN13CMivLiveCodec4InitEv"), nullptr);
  platform::FreeLibrary(lib);
}

}  // namespace
