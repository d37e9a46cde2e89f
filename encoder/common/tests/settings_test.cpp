#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/socket/SocketHelpers.h"
#include "encoder/common/CodecSetting.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"
#include "testbed/common/TempDir.h"

namespace {

std::string LocalIp() {
  char ip[20] = {};
  return GetLocalIp(ip) == 0 ? std::string(ip) : "127.0.0.1";
}

CCodecSetting LoadCodec(const std::string& ini) {
  testbed::TempDir dir;
  dir.write("MivLiveCodec.ini", ini);
  CCodecSetting s;
  s.Load(dir.file("MivLiveCodec.ini"));
  return s;
}

CStreamSetting LoadStream(const std::string& ini, const std::string& folder = "/opt/orv/") {
  testbed::TempDir dir;
  dir.write("MivLiveCodec.ini", ini);
  CStreamSetting s;
  s.Load(dir.file("MivLiveCodec.ini"), folder);
  return s;
}

TEST(CodecSetting, DefaultsWithoutFileOrKeys) {
  for (bool withFile : {false, true}) {
    testbed::TempDir dir;
    if (withFile) dir.write("MivLiveCodec.ini", "");
    CCodecSetting s;
    s.Load(dir.file("MivLiveCodec.ini"));
    EXPECT_EQ(s.m_bLiveBroadcast, 1);
    EXPECT_EQ(s.m_nEncodeDelayTime, 0);
    EXPECT_EQ(s.m_nStreamFormat, 0);
    EXPECT_EQ(s.m_bAudioEnable, 1);
    EXPECT_EQ(s.m_nAudioBitrate, 48000);
    EXPECT_EQ(s.m_nAudioCodec, 0);
    EXPECT_EQ(s.m_nAudioQuality, 2);
    EXPECT_EQ(s.m_nAudioUseTns, 1);
    EXPECT_DOUBLE_EQ(s.m_dFadeRation, 1.0);
    EXPECT_EQ(s.m_nChannelMode, 0);
    EXPECT_EQ(s.m_szVideoSection, "VQ0");
    EXPECT_EQ(s.m_bDeinterlaced, 1);
    EXPECT_EQ(s.m_bLogo, 0);
    EXPECT_EQ(s.m_bVideoEnable, 1);
    EXPECT_EQ(s.m_nVideoBitrate, 400000);
    EXPECT_EQ(s.m_nVideoMaxBitrate, 450000);
    EXPECT_STREQ(s.m_szX264Preset, "veryfast");
    EXPECT_STREQ(s.m_szX264Profile, "high");
    EXPECT_STREQ(s.m_szX264Tune, "");
    EXPECT_STREQ(s.m_szX264Opts, "");
    EXPECT_STREQ(s.m_szLogoFile, "");
    EXPECT_EQ(s.m_nX264LogLevel, -8);
    EXPECT_EQ(s.m_nKeyIntMax, 250);
    EXPECT_NEAR(s.m_dIQFactor, 1 / 0.71, 1e-9);

    CStreamSetting t;
    t.Load(dir.file("MivLiveCodec.ini"), dir.dir());
    EXPECT_EQ(t.m_nProgramID, 0u);
    EXPECT_EQ(t.m_nPackageSize, CStreamSetting::kDefaultPackageSize);
    EXPECT_EQ(t.m_nHeaderNumber, CStreamSetting::kDefaultHeaderNumber);
    EXPECT_TRUE(t.m_szSavePath.empty());
    // "errorIP" is not an address: the machine's own is used.
    EXPECT_EQ(t.m_szPushServerIP, LocalIp());
    EXPECT_EQ(t.m_nPushServerPort, 8000);
    EXPECT_EQ(t.m_bEnablePush, 0);
    EXPECT_EQ(t.m_nPullServerPort, 8000);
    EXPECT_EQ(t.m_bEnablePull, 0);
    EXPECT_EQ(t.m_szMmsServerIP, "");
    EXPECT_EQ(t.m_nMmsServerPort, 8000);
  }
}

TEST(CodecSetting, SectionsAndKeys) {
  struct Case {
    const char* name;
    const char* ini;
    std::function<void(const CCodecSetting&)> check;
  } cases[] = {
      {"root and stream", "[root]\nLiveBroadcast=0\nEncodeDelayTime=10\n[Stream]\nFormat=1\n",
       [](const CCodecSetting& s) {
         EXPECT_EQ(s.m_bLiveBroadcast, 0);
         EXPECT_EQ(s.m_nEncodeDelayTime, 10);
         EXPECT_EQ(s.m_nStreamFormat, 1);
       }},
      {"audio", "[AUDIO]\nenable=0\nBitrate=64000\nProfile=1\nCodec=1\nUseTns=0\nFadeRation=2.5\nChannelMode=2\n",
       [](const CCodecSetting& s) {
         EXPECT_EQ(s.m_bAudioEnable, 0);
         EXPECT_EQ(s.m_nAudioBitrate, 64000);
         EXPECT_EQ(s.m_nAudioProfile, 1);
         EXPECT_EQ(s.m_nAudioCodec, 1);
         EXPECT_EQ(s.m_nAudioQuality, 2);  // MP3 without Quality key
         EXPECT_EQ(s.m_nAudioUseTns, 0);
         EXPECT_DOUBLE_EQ(s.m_dFadeRation, 2.5);
         EXPECT_EQ(s.m_nChannelMode, 2);
       }},
      {"sync value negated without sync delay", "[Audio]\nSyncDelay=0\nSyncValue=7\n",
       [](const CCodecSetting& s) { EXPECT_EQ(s.m_nAudioSyncValue, -7); }},
      {"text that is no number", "[Audio]\nFadeRation=abc\n",
       [](const CCodecSetting& s) { EXPECT_DOUBLE_EQ(s.m_dFadeRation, 0.0); }},
      {"style and scene pick section and key",
       "[VideoQuality]\nStyle=4\nScene=2\nDeinterlaced=0\nLogo=1\n"
       "[VQ0]\nBitrate=1\nx264Opts2=wrong\n"
       "[VQ4]\nEnable=0\nRescale=1\nRescaleMethod=512\nResWidth=1280\nResHeight=720\nAdjust=1\nLumiAdjust=-5\n"
       "ContrastAdjust=0.5\nSaturateAdjust=-0.25\nBitrate=1500000\nMaxBitrate=1800000\n"
       "x264Opts0=wrong\nx264Opts2=keyint=50:bframes=2\nx264Preset=fast\nx264Tune=zerolatency\nx264Profile=main\n"
       "LogoX=10\nLogoY=20\nLogoWidth=100\nLogoHeight=40\nlogoFile=logo.yuva\n",
       [](const CCodecSetting& s) {
         EXPECT_EQ(s.m_szVideoSection, "VQ4");
         EXPECT_EQ(s.m_nScene, 2);
         EXPECT_EQ(s.m_bDeinterlaced, 0);
         EXPECT_EQ(s.m_bLogo, 1);
         EXPECT_EQ(s.m_bVideoEnable, 0);
         EXPECT_EQ(s.m_bRescale, 1);
         EXPECT_EQ(s.m_nRescaleMethod, 512);
         EXPECT_EQ(s.m_nResWidth, 1280);
         EXPECT_EQ(s.m_nResHeight, 720);
         EXPECT_EQ(s.m_bAdjust, 1);
         EXPECT_EQ(s.m_nLumiAdjust, -5);
         EXPECT_DOUBLE_EQ(s.m_dContrastAdjust, 0.5);
         EXPECT_DOUBLE_EQ(s.m_dSaturateAdjust, -0.25);
         EXPECT_EQ(s.m_nVideoBitrate, 1500000);
         EXPECT_EQ(s.m_nVideoMaxBitrate, 1800000);
         EXPECT_STREQ(s.m_szX264Opts, "keyint=50:bframes=2");
         EXPECT_STREQ(s.m_szX264Preset, "fast");
         EXPECT_STREQ(s.m_szX264Tune, "zerolatency");
         EXPECT_STREQ(s.m_szX264Profile, "main");
         EXPECT_EQ(s.m_nLogoX, 10);
         EXPECT_EQ(s.m_nLogoY, 20);
         EXPECT_EQ(s.m_nLogoWidth, 100);
         EXPECT_EQ(s.m_nLogoHeight, 40);
         EXPECT_STREQ(s.m_szLogoFile, "logo.yuva");
       }},
      {"logged-only keys with their limits", "[VQ0]\nChromaME=5\nMaxBFrames=20\nMeRange=30\nIQFactor=0\n",
       [](const CCodecSetting& s) {
         EXPECT_EQ(s.m_nChromaME, 256);
         EXPECT_EQ(s.m_nMaxBFrames, 16);
         EXPECT_EQ(s.m_nMeRange, 16);
         EXPECT_DOUBLE_EQ(s.m_dIQFactor, 1 / 1.25);
       }},
      {"video section", "[Video]\nx264LogLevel=24\n",
       [](const CCodecSetting& s) { EXPECT_EQ(s.m_nX264LogLevel, 24); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(LoadCodec(c.ini));
  }
}

TEST(CodecSetting, ScrambledOptionStringReadsBackPlain) {
  for (std::string plain : std::vector<std::string>{"keyint=50:bframes=2:ref=3", "a", " rc-lookahead=10:me=hex ", std::string(1023, 'x')}) {
    testbed::TempDir dir;
    std::string file = dir.file("MivLiveCodec.ini");
    ASSERT_TRUE(platform::WritePrivateProfileString("Video", "x264Des", "1", file.c_str()));
    std::string stored = ScrambleX264Opts(plain);
    EXPECT_NE(stored, plain);
    ASSERT_TRUE(
        platform::WritePrivateProfileString("VQ0", "x264Opts0", QuoteProfileValue(stored).c_str(), file.c_str()));
    CCodecSetting s;
    s.Load(file);
    EXPECT_EQ(std::string(s.m_szX264Opts), plain);
  }
  // Without x264Des the same text is taken as it stands.
  CCodecSetting s = LoadCodec("[VQ0]\nx264Opts0=keyint=50\n");
  EXPECT_STREQ(s.m_szX264Opts, "keyint=50");
}

TEST(StreamSetting, Keys) {
  CStreamSetting s = LoadStream(
      "[Root]\nProgramID=4242\nSavePath=/data/rec\n[Stream]\nPackageSize=5000000\nHeaderNumber=3\n"
      "[PUSH]\nPushServerIP=10.2.3.4\nPushServerPort=70000\nEnablePush=1\n"
      "[PULL]\nPullServerIP=192.168.0.9\nPullServerPort=9000\nEnablePull=1\n"
      "[MMS]\nServerIP=10.0.0.5\nServerPort=1935\n");
  EXPECT_EQ(s.m_nProgramID, 4242u);
  EXPECT_EQ(s.m_szSavePath, u"/data/rec/");
  EXPECT_EQ(s.m_nPackageSize, 1048576);
  EXPECT_EQ(s.m_nHeaderNumber, 3);
  EXPECT_EQ(s.m_szPushServerIP, "10.2.3.4");
  EXPECT_EQ(s.m_nPushServerPort, static_cast<uint16_t>(70000));
  EXPECT_EQ(s.m_bEnablePush, 1);
  EXPECT_EQ(s.m_szPullServerIP, "192.168.0.9");
  EXPECT_EQ(s.m_nPullServerPort, 9000);
  EXPECT_EQ(s.m_bEnablePull, 1);
  EXPECT_EQ(s.m_szMmsServerIP, "10.0.0.5");
  EXPECT_EQ(s.m_nMmsServerPort, 1935);

  EXPECT_EQ(LoadStream("[Root]\nSavePath=\\CURRENT_PATH\\\n", "/opt/orv/").m_szSavePath, u"/opt/orv/");
  EXPECT_EQ(LoadStream("[Root]\nSavePath=/data/rec/\n").m_szSavePath, u"/data/rec/");
  // The limit counts characters, and a long path is cut between characters, not inside one.
  std::string longPath = "/rec";
  for (int i = 0; i < 300; ++i) longPath += "\xc3\xa9";
  EXPECT_EQ(LoadStream("[Root]\nSavePath=" + longPath + "\n").m_szSavePath,
            u"/rec" + std::u16string(255, u'\u00e9') + u"/");
  EXPECT_EQ(LoadStream("[Stream]\nPackageSize=65536\n").m_nPackageSize, 65536);
}

TEST(StreamSetting, InvalidOrAnyPushAddressBecomesTheLocalAddress) {
  for (const char* ip : {"abc", "0.0.0.0", "1.2.3", "300.1.1.1", ""}) {
    SCOPED_TRACE(ip);
    std::string ini = std::string("[PUSH]\nPushServerIP=") + ip + "\n";
    EXPECT_EQ(LoadStream(ini).m_szPushServerIP, LocalIp());
  }
  EXPECT_EQ(LoadStream("[PUSH]\nPushServerIP=8.8.4.4\n").m_szPushServerIP, "8.8.4.4");
}

TEST(StreamSetting, PullServerOnlyOnPrivateAddresses) {
  struct Case {
    const char* ip;
    bool accepted;
  } cases[] = {
      {"10.1.2.3", true},     {"172.16.0.1", true},   {"172.31.255.254", true}, {"172.15.0.1", false},
      {"172.32.0.1", false},  {"192.168.1.1", true},  {"192.169.0.1", false},  {"169.254.3.3", true},
      {"254.1.1.1", false},   {"127.0.0.1", true},    {"8.8.8.8", false},      {"11.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    EXPECT_EQ(IsPrivateIPv4(c.ip), c.accepted);
    CStreamSetting s = LoadStream(std::string("[PULL]\nEnablePull=1\nPullServerIP=") + c.ip + "\n");
    EXPECT_EQ(s.m_bEnablePull, c.accepted ? 1 : 0);
    EXPECT_EQ(s.m_szPullServerIP, c.ip);
  }
}

}  // namespace

// The file the build ships beside the programs changes no setting but one: a live broadcast is
// pushed (the push server is created); every other key it holds is the built-in default.
TEST(CodecSetting, ShippedFileHoldsTheDefaults) {
  const char* src = std::getenv("ORV_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  const std::string shipped = std::string(src) + "/res/program/MivLiveCodec.ini";
  ASSERT_TRUE(std::filesystem::exists(shipped));
  testbed::TempDir dir;
  dir.write("empty.ini", "");
  CCodecSetting a, b;
  a.Load(shipped);
  b.Load(dir.file("empty.ini"));
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
  SAME(m_bLiveBroadcast); SAME(m_nEncodeDelayTime); SAME(m_nStreamFormat); SAME(m_bAudioEnable);
  SAME(m_nAudioBitrate); SAME(m_bAudioSyncDelay); SAME(m_nAudioSyncValue); SAME(m_nAudioProfile);
  SAME(m_nAudioCodec); SAME(m_nAudioQuality); SAME(m_nAudioUseTns); SAME(m_dFadeRation); SAME(m_nChannelMode);
  SAME(m_nVideoStyle); SAME(m_bDeinterlaced); SAME(m_nScene); SAME(m_bLogo); SAME(m_szVideoSection);
  SAME(m_bVideoEnable); SAME(m_nVideoBitrate); SAME(m_nVideoMaxBitrate); SAME(m_nX264LogLevel); SAME(m_bX264Des);
  EXPECT_STREQ(a.m_szX264Opts, b.m_szX264Opts);
  EXPECT_STREQ(a.m_szX264Preset, b.m_szX264Preset);
  CStreamSetting s, t;
  s.Load(shipped, "/opt/orv/");
  t.Load(dir.file("empty.ini"), "/opt/orv/");
  EXPECT_EQ(s.m_nProgramID, t.m_nProgramID);
  EXPECT_EQ(s.m_szSavePath, t.m_szSavePath);
  EXPECT_EQ(s.m_nPushServerPort, t.m_nPushServerPort);
  EXPECT_EQ(s.m_bEnablePush, 1);
  EXPECT_EQ(t.m_bEnablePush, 0);
  EXPECT_EQ(s.m_bEnablePull, t.m_bEnablePull);
  EXPECT_EQ(s.m_nPackageSize, t.m_nPackageSize);
  EXPECT_EQ(s.m_nHeaderNumber, t.m_nHeaderNumber);
#undef SAME
  // The main program's keys: no test room.
  EXPECT_EQ(platform::ProfileInt(shipped, "ROOT", "TestRoom", 7), 0);
  EXPECT_EQ(platform::ProfileString(shipped, "ROOT", "RoomID", "x"), "");
}
