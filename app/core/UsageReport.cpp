#include "app/core/UsageReport.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/AdminRecords.h"
#include "outside/report/NefReport.h"
#include "platform/win/text.h"

namespace {

std::mutex g_lock;
char g_localIp[16];
char g_machineId[64];
char g_version[32];
std::atomic<uint64_t> g_account{0};
std::atomic<int> g_sequence{0};

std::string Field(const char* s, size_t max) { return platform::FixedStr(s, max); }

// A text field as written into the line: the field separator and line ends escaped.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '%': out += "%25"; break;
      case ',': out += "%2C"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out;
}

template <size_t N>
std::string EscapedField(const char (&field)[N]) {
  return Escaped(Field(field, N));
}

// The eight text fields of a record in line order, escaped.
std::array<std::string, 8> EscapedTexts(const REPORT_INFO& info) {
  return {EscapedField(info.szLocalIp), EscapedField(info.szKind),     EscapedField(info.szApp),
          EscapedField(info.szText1),   EscapedField(info.szText2),    EscapedField(info.szMachineId),
          EscapedField(info.szVersion), EscapedField(info.szText5)};
}

// %f in the C locale.
std::string Fixed6(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("nan");
}

}  // namespace

void SetReportLocalIp(std::string_view ip) {
  std::lock_guard<std::mutex> lock(g_lock);
  platform::Utf8StrCopy(g_localIp, sizeof g_localIp, ip);
}

void SetReportMachineId(std::string_view machineId) {
  std::lock_guard<std::mutex> lock(g_lock);
  platform::Utf8StrCopy(g_machineId, sizeof g_machineId, machineId);
}

void SetReportVersion(std::string_view version) {
  std::lock_guard<std::mutex> lock(g_lock);
  platform::Utf8StrCopy(g_version, sizeof g_version, version);
}

void SetReportAccount(uint64_t account) { g_account = account; }

void InitReportInfo(REPORT_INFO* info) {
  memset(info, 0, sizeof *info);
  {
    std::lock_guard<std::mutex> lock(g_lock);
    memcpy(info->szLocalIp, g_localIp, sizeof g_localIp);
    memcpy(info->szMachineId, g_machineId, sizeof g_machineId);
    memcpy(info->szVersion, g_version, sizeof g_version);
  }
  info->nAccount = g_account;
  platform::StrCopy(info->szKind, sizeof info->szKind, kReportKind);
  platform::StrCopy(info->szApp, sizeof info->szApp, kReportApp);
  info->nAppId = kReportAppId;
  info->nSequence = static_cast<uint64_t>(g_sequence++);
}

void SetReportText(REPORT_INFO* info, std::string_view text) {
  platform::Utf8StrCopy(info->szText2, sizeof info->szText2, text);
}

std::string FormatReportInfoLine(const REPORT_INFO& info) {
  const std::array<std::string, 8> f = EscapedTexts(info);
  const int n = snprintf(nullptr, 0, kReportFormat, f[0].c_str(), static_cast<unsigned long long>(info.nAccount),
                         f[1].c_str(), f[2].c_str(), info.nCode, info.nAppId,
                         static_cast<unsigned long long>(info.nSequence), f[3].c_str(), f[4].c_str(), f[5].c_str(),
                         f[6].c_str(), f[7].c_str());
  std::string line(static_cast<size_t>(n) + 1, '\0');
  snprintf(line.data(), line.size(), kReportFormat, f[0].c_str(), static_cast<unsigned long long>(info.nAccount),
           f[1].c_str(), f[2].c_str(), info.nCode, info.nAppId, static_cast<unsigned long long>(info.nSequence),
           f[3].c_str(), f[4].c_str(), f[5].c_str(), f[6].c_str(), f[7].c_str());
  line.resize(static_cast<size_t>(n));
  return line;
}

int SendReportInfo(REPORT_INFO info) {
  // The library receives the record's format with escaped texts as its arguments.
  const std::array<std::string, 8> f = EscapedTexts(info);
  NefReportSend(kReportFormat, f[0].c_str(), static_cast<unsigned long long>(info.nAccount), f[1].c_str(),
                f[2].c_str(), info.nCode, info.nAppId, static_cast<unsigned long long>(info.nSequence), f[3].c_str(),
                f[4].c_str(), f[5].c_str(), f[6].c_str(), f[7].c_str());
  return 0;
}

int SendReport(int32_t code, std::string_view text) {
  REPORT_INFO info;
  InitReportInfo(&info);
  info.nCode = code;
  SetReportText(&info, text);
  return SendReportInfo(info);
}

std::string FormatUploadServerReport(const SERVERSPEEDINFO& server) {
  const std::string ip = platform::FixedWStr(server.szServerIP);
  char buf[128];
  snprintf(buf, sizeof buf, "uploadServerIP:%s, AvgUploadSpeed:%dKB/s", ip.c_str(), static_cast<int>(server.dwSpeed));
  return buf;
}

std::string FormatSettingsReport(const LIVERECORDSETTING& s) {
  const std::string miv = platform::Utf16ToUtf8(
      std::u16string_view(s.UserInfo.szMiv, platform::WStrLen(s.UserInfo.szMiv, sizeof s.UserInfo.szMiv / sizeof(WCHAR))));
  const VIDEOSETTINGINFO& v = s.GlobalSetting.VideoSetting;
  const SAVESETTING& save = s.GlobalSetting.SaveSetting;
  char buf[1024];
  snprintf(buf, sizeof buf,
           "USERINFO[Miv:%s, StreamID:%u], VIDEOSETTINGINFO[FrameRate:%d, Resolution:%d, Quality:%d, "
           "BitrateUpType:%d, CaptureMode:%d], SAVESETTING[VideoSaveFormat:%d, ImageSaveFormat:%d], "
           "LIVERECORDINFO[LiveRecordType:%d, LiveReleaseType:%d],VOLUME[BgAudioVolume:%s, MicorphoneVolume:%s].",
           miv.c_str(), s.UserInfo.StreamID, v.FrameRate, v.Resolution, v.Quality, v.BitrateUpType, v.CaptureMode,
           save.VideoSaveFormat, save.ImageSaveFormat, s.LiveRecordInfo.LiveRecordType,
           s.LiveRecordInfo.LiveReleaseType, Fixed6(s.Volume.BgAudioVolume).c_str(),
           Fixed6(s.Volume.MicorphoneVolume).c_str());
  return buf;
}

std::string FormatRecordTimeReport(int seconds) { return "RecordTime:" + std::to_string(seconds); }
std::string FormatLiveTimeReport(int seconds) { return "LiveTime:" + std::to_string(seconds); }
std::string FormatTipsReport(int tipId) { return "tips id:" + std::to_string(tipId); }
