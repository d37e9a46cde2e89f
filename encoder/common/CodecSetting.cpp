#include "encoder/common/CodecSetting.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/socket/SocketHelpers.h"
#include "encoder/common/ModuleLog.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"

namespace {

// Reads the profile keys of one file and logs each value.
class Reader {
 public:
  Reader(const std::string& file, CModuleLog* log) : m_file(file), m_log(log) {}

  void Int(const char* section, const char* key, int* field) {
    *field = static_cast<int>(platform::GetPrivateProfileInt(section, key, *field, m_file.c_str()));
    Log("%s %s[%d]\r\n", section, key, *field);
  }
  void Double(const char* section, const char* key, double* field, const char* def) {
    *field = strtod(Text(section, key, def).c_str(), nullptr);
    Log("%s %s[%f]\r\n", section, key, *field);
  }
  std::string Text(const char* section, const char* key, const char* def) {
    return platform::ProfileString(m_file, section, key, def);
  }
  void Text(const char* section, const char* key, char* field, size_t size) {
    std::string v = Text(section, key, field);
    platform::StrCopy(field, size, v);
    Log("%s %s[%s]\r\n", section, key, field);
  }
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (!m_log) return;
    va_list args;
    va_start(args, format);
    m_log->WriteV(LOG_TRACE, format, args);
    va_end(args);
  }

 private:
  std::string m_file;
  CModuleLog* m_log;
};

}  // namespace

std::string ScrambleX264Opts(const std::string& text) {
  // Only the low five bits change, so printable text stays printable.
  const char key = static_cast<char>(1 + text.size() % 30);
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c ^ key);
  return out;
}

std::string QuoteProfileValue(const std::string& text) { return "\"" + text + "\""; }

bool IsDottedIPv4(const std::string& text) {
  in_addr a;
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  return true;
}

bool IsPrivateIPv4(const std::string& text) {
  in_addr a;
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  uint32_t ip = ntohl(a.s_addr);
  return (ip >> 24) == 10 || (ip >> 20) == ((172u << 4) | 1u) || (ip >> 16) == ((192u << 8) | 168u) ||
         (ip >> 16) == ((169u << 8) | 254u) || (ip >> 24) == 127;
}

CCodecSetting::CCodecSetting() = default;

void CCodecSetting::Load(const std::string& file, CModuleLog* log) {
  Reader r(file, log);
  r.Int("Root", "LiveBroadcast", &m_bLiveBroadcast);
  r.Log("bLiveBroadcast[%d]\r\n", m_bLiveBroadcast);
  r.Int("Root", "EncodeDelayTime", &m_nEncodeDelayTime);
  r.Int("Stream", "Format", &m_nStreamFormat);

  r.Int("Audio", "Enable", &m_bAudioEnable);
  r.Int("Audio", "Bitrate", &m_nAudioBitrate);
  r.Log("Audio Bitrate[%d]\r\n", m_nAudioBitrate);
  r.Int("Audio", "SyncDelay", &m_bAudioSyncDelay);
  r.Int("Audio", "SyncValue", &m_nAudioSyncValue);
  if (m_bAudioSyncDelay == 0) m_nAudioSyncValue = -m_nAudioSyncValue;
  r.Int("Audio", "Profile", &m_nAudioProfile);
  r.Int("Audio", "Codec", &m_nAudioCodec);
  r.Int("Audio", "Quality", &m_nAudioQuality);
  r.Int("Audio", "UseTns", &m_nAudioUseTns);
  r.Double("Audio", "FadeRation", &m_dFadeRation, "1.0");
  r.Int("Audio", "ChannelMode", &m_nChannelMode);

  r.Int("VideoQuality", "Style", &m_nVideoStyle);
  r.Log("VideoQuality value[%d] \r\n", m_nVideoStyle);
  char name[32];
  snprintf(name, sizeof(name), "%s%d", "VQ", m_nVideoStyle);
  m_szVideoSection = name;
  r.Int("VideoQuality", "Deinterlaced", &m_bDeinterlaced);
  r.Int("VideoQuality", "Scene", &m_nScene);

  const char* vq = m_szVideoSection.c_str();
  r.Int(vq, "Enable", &m_bVideoEnable);
  r.Log("Video Enable [%d]\r\n", m_bVideoEnable);
  r.Int(vq, "Rescale", &m_bRescale);
  r.Int(vq, "RescaleMethod", &m_nRescaleMethod);
  r.Int(vq, "ResWidth", &m_nResWidth);
  r.Int(vq, "ResHeight", &m_nResHeight);
  r.Int(vq, "Adjust", &m_bAdjust);
  r.Int(vq, "LumiAdjust", &m_nLumiAdjust);
  r.Double(vq, "ContrastAdjust", &m_dContrastAdjust, "0.0");
  r.Double(vq, "SaturateAdjust", &m_dSaturateAdjust, "0.0");
  r.Int(vq, "Bitrate", &m_nVideoBitrate);
  r.Int(vq, "MaxBitrate", &m_nVideoMaxBitrate);
  r.Int(vq, "VBVBufSize", &m_nVBVBufSize);
  r.Int(vq, "KeyIntMax", &m_nKeyIntMax);
  r.Int(vq, "KeyIntMin", &m_nKeyIntMin);
  r.Int(vq, "MotionEst", &m_nMotionEst);
  r.Int(vq, "ChromaQP", &m_nChromaQP);
  r.Int(vq, "ChromaME", &m_nChromaME);
  if (m_nChromaME != 0) m_nChromaME = 256;
  r.Int(vq, "MaxBFrames", &m_nMaxBFrames);
  if (m_nMaxBFrames > 16) m_nMaxBFrames = 16;
  r.Int(vq, "MeRange", &m_nMeRange);
  if (m_nMeRange > 16) m_nMeRange = 16;
  r.Int(vq, "MeSubQ", &m_nMeSubQ);
  r.Int(vq, "ConstantQP", &m_nConstantQP);
  r.Double(vq, "ConstRateF", &m_dConstRateF, "0.0");
  r.Int(vq, "MinQP", &m_nMinQP);
  r.Int(vq, "MaxQP", &m_nMaxQP);
  r.Int(vq, "QPStep", &m_nQPStep);
  r.Double(vq, "QCompress", &m_dQCompress, "0.0");
  r.Double(vq, "QBulr", &m_dQBulr, "0.0");
  r.Double(vq, "QComplexBulr", &m_dQComplexBulr, "20.0");
  double iq = 0.71;
  r.Double(vq, "IQFactor", &iq, "0.71");
  m_dIQFactor = 1.0 / (iq == 0.0 ? 1.25 : iq);
  r.Double(vq, "BQFactor", &m_dBQFactor, "1.3");
  r.Int(vq, "SceneCTHold", &m_nSceneCTHold);
  r.Int(vq, "Refs", &m_nRefs);
  r.Int(vq, "FastSkip", &m_bFastSkip);
  r.Int(vq, "DirectPred", &m_nDirectPred);
  r.Int(vq, "DeblockAlph", &m_nDeblockAlph);
  r.Int(vq, "DeblockBeta", &m_nDeblockBeta);
  r.Int(vq, "BFrameStat", &m_nBFrameStat);
  r.Int(vq, "BFrameBias", &m_nBFrameBias);
  r.Int(vq, "HasBFrames", &m_bHasBFrames);
  r.Int(vq, "ManualTS", &m_bManualTS);
  r.Int(vq, "Igore", &m_bIgore);
  r.Int(vq, "ThreadNum", &m_nThreadNum);
  r.Double(vq, "LogoAlpha", &m_dLogoAlpha, "0.0");

  r.Int("Video", "x264LogLevel", &m_nX264LogLevel);
  r.Int("Video", "x264Des", &m_bX264Des);

  snprintf(name, sizeof(name), "%s%d", "x264Opts", m_nScene);
  std::string opts = r.Text(vq, name, "");
  if (m_bX264Des != 0) opts = ScrambleX264Opts(opts);
  platform::StrCopy(m_szX264Opts, sizeof(m_szX264Opts), opts);
  r.Log("%s %s[%s]\r\n", vq, name, m_szX264Opts);
  r.Text(vq, "x264Preset", m_szX264Preset, sizeof(m_szX264Preset));
  r.Text(vq, "x264Tune", m_szX264Tune, sizeof(m_szX264Tune));
  r.Text(vq, "x264Profile", m_szX264Profile, sizeof(m_szX264Profile));

  r.Int("VideoQuality", "Logo", &m_bLogo);
  r.Int(vq, "LogoX", &m_nLogoX);
  r.Int(vq, "LogoY", &m_nLogoY);
  r.Int(vq, "LogoWidth", &m_nLogoWidth);
  r.Int(vq, "LogoHeight", &m_nLogoHeight);
  platform::StrCopy(m_szLogoFile, sizeof(m_szLogoFile), r.Text(vq, "logoFile", ""));
  r.Log("Logo File value[%s]\r\n", m_szLogoFile);
}

void CStreamSetting::Load(const std::string& file, const std::string& moduleFolder, CModuleLog* log) {
  Reader r(file, log);
  int v = static_cast<int>(m_nProgramID);
  r.Int("Root", "ProgramID", &v);
  m_nProgramID = static_cast<uint32_t>(v);

  // At most 259 characters, counted in the wide text.
  std::u16string save = platform::Utf8ToUtf16(r.Text("Root", "SavePath", ""));
  if (save.size() > 259) save.resize(259);
  if (save == u"\\CURRENT_PATH\\") save = platform::Utf8ToUtf16(moduleFolder);
  if (!save.empty() && save.back() != u'/' && save.back() != u'\\') save += u'/';
  m_szSavePath = save;
  r.Log("Root SavePath[%s]\r\n", platform::Utf16ToUtf8(save).c_str());

  r.Int("Stream", "PackageSize", &m_nPackageSize);
  if (m_nPackageSize > kMaxPackageSize) m_nPackageSize = kMaxPackageSize;
  r.Int("Stream", "HeaderNumber", &m_nHeaderNumber);

  std::string local;
  auto address = [&](const char* section, const char* key, std::string* field) {
    std::string ip = r.Text(section, key, field->c_str());
    if (ip.size() > 259) ip.resize(259);
    if (!IsDottedIPv4(ip) || ip == "0.0.0.0") {
      if (local.empty()) {
        char ip[20] = {};
        local = GetLocalIp(ip) == 0 ? ip : "127.0.0.1";
      }
      r.Log("%s %s[%s] is not an address, using [%s]\r\n", section, key, ip.c_str(), local.c_str());
      ip = local;
    }
    *field = ip;
    r.Log("%s %s[%s]\r\n", section, key, ip.c_str());
  };
  address("PUSH", "PushServerIP", &m_szPushServerIP);
  v = m_nPushServerPort;
  r.Int("PUSH", "PushServerPort", &v);
  m_nPushServerPort = static_cast<uint16_t>(v);
  r.Int("PUSH", "EnablePush", &m_bEnablePush);

  address("PULL", "PullServerIP", &m_szPullServerIP);
  v = m_nPullServerPort;
  r.Int("PULL", "PullServerPort", &v);
  m_nPullServerPort = static_cast<uint16_t>(v);
  r.Int("PULL", "EnablePull", &m_bEnablePull);
  if (m_bEnablePull) {
    r.Log("Pull Server Bind On IP[%s]\r\n", m_szPullServerIP.c_str());
    if (!IsPrivateIPv4(m_szPullServerIP)) {
      if (log)
        log->Write(LOG_ERROR,
                   "Pull Server must not bind to a public address [%s]; configure a private address. "
                   "Pull Server disabled.\r\n",
                   m_szPullServerIP.c_str());
      m_bEnablePull = 0;
    }
  }

  m_szMmsServerIP = r.Text("MMS", "ServerIP", "");
  r.Int("MMS", "ServerPort", &m_nMmsServerPort);
}
