// The settings of the encoding side in "MivLiveCodec.ini": CCodecSetting (the codec's
// part) and CStreamSetting (the part read by the output streams).
#pragma once
#include <cstdint>
#include <string>

#include "platform/win/types.h"

class CModuleLog;

// Name of the settings file, in the folder of the library that reads it.
constexpr const char* kCodecSettingFile = "MivLiveCodec.ini";

// The option strings of the file may be stored scrambled: every byte is combined by
// exclusive-or with one key byte derived from the length. The rule is its own inverse.
std::string ScrambleX264Opts(const std::string& text);
// A value for WritePrivateProfileString that reads back as `scrambled` (quoted, so that
// blanks at either end survive).
std::string QuoteProfileValue(const std::string& text);

// Dotted IPv4 address with four numbers of 0..255.
bool IsDottedIPv4(const std::string& text);
// 10/8, 172.16/12, 192.168/16, 169.254/16 or 127/8.
bool IsPrivateIPv4(const std::string& text);

class CCodecSetting {
 public:
  CCodecSetting();
  virtual ~CCodecSetting() = default;

  // Reads `file`; a missing file or key keeps the defaults. Logs every value at level 40.
  void Load(const std::string& file, CModuleLog* log = nullptr);

  // [Root]
  int m_bLiveBroadcast = 1;
  int m_nEncodeDelayTime = 0;
  // [Stream]
  int m_nStreamFormat = 0;  // 0 FLV, 1 MP4
  // [Audio]
  int m_bAudioEnable = 1;
  int m_nAudioBitrate = 48000;
  int m_bAudioSyncDelay = 1;
  int m_nAudioSyncValue = 0;
  int m_nAudioProfile = 0;
  int m_nAudioCodec = 0;  // 0 AAC ("libfaac"), 1 MP3 ("libmp3lame"), 2 AAC ("libfdk_aac")
  int m_nAudioQuality = 2;
  int m_nAudioUseTns = 1;
  double m_dFadeRation = 1.0;
  int m_nChannelMode = 0;
  // [VideoQuality]
  int m_nVideoStyle = 0;
  int m_bDeinterlaced = 1;
  int m_nScene = 0;
  int m_bLogo = 0;
  std::string m_szVideoSection = "VQ0";
  // [VQ<Style>]
  int m_bVideoEnable = 1;
  int m_bRescale = 0;
  int m_nRescaleMethod = 0;
  int m_nResWidth = 0;
  int m_nResHeight = 0;
  int m_bAdjust = 0;
  int m_nLumiAdjust = 0;
  double m_dContrastAdjust = 0.0;
  double m_dSaturateAdjust = 0.0;
  int m_nVideoBitrate = 400000;
  int m_nVideoMaxBitrate = 450000;
  char m_szX264Opts[1024] = {};
  char m_szX264Preset[50] = "veryfast";
  char m_szX264Tune[50] = {};
  char m_szX264Profile[50] = "high";
  int m_nLogoX = 0;
  int m_nLogoY = 0;
  int m_nLogoWidth = 0;
  int m_nLogoHeight = 0;
  char m_szLogoFile[260] = {};
  // Keys of the video section that are read and logged only.
  int m_nVBVBufSize = 100000;
  int m_nKeyIntMax = 250;
  int m_nKeyIntMin = 25;
  int m_nMotionEst = 8;
  int m_nChromaQP = 255;
  int m_nChromaME = 0;
  int m_nMaxBFrames = 16;
  int m_nMeRange = 16;
  int m_nMeSubQ = 6;
  int m_nConstantQP = 30;
  double m_dConstRateF = 0.0;
  int m_nMinQP = 10;
  int m_nMaxQP = 20;
  int m_nQPStep = 2;
  double m_dQCompress = 0.0;
  double m_dQBulr = 0.0;
  double m_dQComplexBulr = 20.0;
  double m_dIQFactor = 1.0 / 0.71;
  double m_dBQFactor = 1.3;
  int m_nSceneCTHold = 40;
  int m_nRefs = 1;
  int m_bFastSkip = 1;
  int m_nDirectPred = 3;
  int m_nDeblockAlph = 0;
  int m_nDeblockBeta = 0;
  int m_nBFrameStat = 0;
  int m_nBFrameBias = 0;
  int m_bHasBFrames = 0;
  int m_bManualTS = 0;
  int m_bIgore = 0;
  int m_nThreadNum = 0;
  double m_dLogoAlpha = 0.0;
  // [Video]
  int m_nX264LogLevel = -8;
  int m_bX264Des = 0;
};

class CStreamSetting {
 public:
  static constexpr int kMaxPackageSize = 1048576;
  static constexpr int kDefaultPackageSize = 65536;
  // FLV file header, script tag, the two sequence headers.
  static constexpr int kDefaultHeaderNumber = 4;

  CStreamSetting() = default;
  virtual ~CStreamSetting() = default;

  // Reads `file`. moduleFolder (ending with '/') is what "\CURRENT_PATH\" stands for.
  // An invalid or 0.0.0.0 address is replaced by the machine's address; a pull server on
  // an address outside the private ranges is refused (m_bEnablePull becomes 0).
  void Load(const std::string& file, const std::string& moduleFolder, CModuleLog* log = nullptr);

  uint32_t m_nProgramID = 0;
  int m_nHeaderNumber = kDefaultHeaderNumber;
  int m_nPackageSize = kDefaultPackageSize;
  std::u16string m_szSavePath;  // empty or ending with '/'
  std::string m_szPushServerIP = "errorIP";
  uint16_t m_nPushServerPort = 8000;
  int m_bEnablePush = 0;
  std::string m_szPullServerIP = "errorIP";
  uint16_t m_nPullServerPort = 8000;
  int m_bEnablePull = 0;
  std::string m_szMmsServerIP;
  int m_nMmsServerPort = 8000;
};
