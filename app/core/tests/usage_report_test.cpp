#include "app/core/UsageReport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "engine/AdminRecords.h"
#include "platform/win/module.h"
#include "platform/win/text.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"
#include "testbed/platformserver/PlatformServer.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Split(const std::string& line, char sep = ',') {
  std::vector<std::string> parts;
  std::string cur;
  std::istringstream in(line);
  while (std::getline(in, cur, sep)) parts.push_back(cur);
  if (!line.empty() && line.back() == sep) parts.push_back("");
  return parts;
}

// True when text is well-formed UTF-8 (no cut sequence).
bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

std::string Cjk2000() {
  std::string text = "ab";
  while (text.size() < 2000) text += "\xe5\xad\x97";
  return text;
}

TEST(UsageReport, RecordFieldsAndSequence) {
  SetReportLocalIp("192.0.2.7");
  SetReportMachineId("{A4B1EF66-265C-042D-3508-813DC97C1D0B}");
  SetReportVersion("2.1.5.37");
  SetReportAccount(0);
  REPORT_INFO a, b;
  memset(&a, 0x55, sizeof a);
  InitReportInfo(&a);
  SetReportAccount(123456789);
  InitReportInfo(&b);
  EXPECT_EQ(b.nSequence, a.nSequence + 1);
  EXPECT_EQ(a.nAccount, 0u);
  EXPECT_EQ(b.nAccount, 123456789u);
  EXPECT_STREQ(a.szLocalIp, "192.0.2.7");
  EXPECT_STREQ(a.szKind, "live");
  EXPECT_STREQ(a.szApp, "OrvLive");
  EXPECT_EQ(a.nAppId, 2097);
  EXPECT_EQ(a.nCode, 0);
  EXPECT_STREQ(a.szText1, "");
  EXPECT_STREQ(a.szText2, "");
  EXPECT_STREQ(a.szMachineId, "{A4B1EF66-265C-042D-3508-813DC97C1D0B}");
  EXPECT_STREQ(a.szVersion, "2.1.5.37");
  EXPECT_STREQ(a.szText5, "");
  EXPECT_EQ(a.szText5[1023], 0);  // zero-filled
  a.nCode = 300;
  EXPECT_EQ(FormatReportInfoLine(a), "192.0.2.7,0,live,OrvLive,300,2097," + std::to_string(a.nSequence) +
                                          ",,,{A4B1EF66-265C-042D-3508-813DC97C1D0B},2.1.5.37,");
  SetReportAccount(0);
}

TEST(UsageReport, TextsAreCutBetweenCharactersAndKeepTwelveFields) {
  REPORT_INFO info;
  InitReportInfo(&info);
  SetReportText(&info, Cjk2000());
  EXPECT_EQ(strlen(info.szText2), 1022u);  // "ab" + 340 three-byte characters
  EXPECT_TRUE(ValidUtf8(info.szText2));
  SetReportText(&info, std::string(1500, 'x'));
  EXPECT_EQ(strlen(info.szText2), 1023u);

  struct Case {
    std::string text, field;
  } cases[] = {
      {"ok, fine", "ok%2C fine"},
      {"a,b,c,d", "a%2Cb%2Cc%2Cd"},
      {"line\r\nnext", "line%0D%0Anext"},
      {"100% sure", "100%25 sure"},
      {"tips id:7", "tips id:7"},
  };
  for (const Case& c : cases) {
    SetReportText(&info, c.text);
    const std::vector<std::string> f = Split(FormatReportInfoLine(info));
    ASSERT_EQ(f.size(), 12u) << c.text;
    EXPECT_EQ(f[8], c.field);
  }
}

TEST(UsageReport, DetailTexts) {
  SERVERSPEEDINFO server{};
  platform::WStrCopy(server.szServerIP, 30, u"203.0.113.1");
  server.dwSpeed = 512;
  EXPECT_EQ(FormatUploadServerReport(server), "uploadServerIP:203.0.113.1, AvgUploadSpeed:512KB/s");

  LIVERECORDSETTING s{};
  platform::WStrCopy(s.UserInfo.szMiv, 30, u"123456789");
  s.UserInfo.StreamID = 4000000000u;
  s.GlobalSetting.VideoSetting = {4, 3, 2, 1, 0};
  s.GlobalSetting.SaveSetting.VideoSaveFormat = 1;
  s.GlobalSetting.SaveSetting.ImageSaveFormat = 2;
  s.LiveRecordInfo.LiveRecordType = 2;
  s.LiveRecordInfo.LiveReleaseType = 1;
  s.Volume = {0.5, 1.25};
  EXPECT_EQ(FormatSettingsReport(s),
            "USERINFO[Miv:123456789, StreamID:4000000000], VIDEOSETTINGINFO[FrameRate:4, Resolution:3, Quality:2, "
            "BitrateUpType:0, CaptureMode:1], SAVESETTING[VideoSaveFormat:1, ImageSaveFormat:2], "
            "LIVERECORDINFO[LiveRecordType:2, LiveReleaseType:1],VOLUME[BgAudioVolume:0.500000, "
            "MicorphoneVolume:1.250000].");
  EXPECT_EQ(FormatRecordTimeReport(75), "RecordTime:75");
  EXPECT_EQ(FormatLiveTimeReport(3600), "LiveTime:3600");
  EXPECT_EQ(FormatTipsReport(12), "tips id:12");
}

// The probe and the report library in a program folder of their own, with the emulator's
// Services.ini, and a private state folder for the spool.
struct ProbeLayout {
  testbed::TempDir dir;
  std::string prog, state;
  explicit ProbeLayout(testbed::PlatformServer& server) {
    prog = dir.file("prog");
    state = dir.file("state");
    fs::create_directories(prog);
    fs::create_directories(state);
    fs::copy_file(platform::GetProgramFolder() + "app_core_report_probe", prog + "/app_core_report_probe");
    const char* bin = getenv("ORV_BIN_DIR");
    fs::copy_file(std::string(bin ? bin : platform::GetProgramFolder() + "../bin") + "/libNefReport.so",
                  prog + "/libNefReport.so");
    EXPECT_TRUE(server.WriteServicesIni(prog + "/Services.ini"));
  }
  std::string Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "XDG_STATE_HOME=" + state, prog + "/app_core_report_probe"});
    std::string out;
    EXPECT_EQ(testbed::RunTool(args, &out), 0);
    return out;
  }
  std::string Spool() const {
    std::string text;
    for (const char* name : {"/NefReport/report.sending", "/NefReport/report.spool"}) {
      std::ifstream in(state + name, std::ios::binary);
      text += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }
};

// The report lines the collector took (answered, not stalled), byte for byte.
std::vector<std::string> PostedLines(testbed::PlatformServer& server) {
  std::vector<std::string> lines;
  for (const auto& e : server.Requests("/report"))
    if (e["mode"].asString() == "up")
      for (const std::string& l : Split(testbed::PlatformServer::Body(e), '\n'))
        if (!l.empty()) lines.push_back(l);
  return lines;
}

std::vector<long> Numbers(const std::string& out, const std::string& word) {
  std::vector<long> v;
  std::istringstream in(out);
  std::string w;
  long n;
  while (in >> w)
    if (w == word && in >> n) v.push_back(n);
  return v;
}

TEST(UsageReportAtTheCollector, SequenceAccountCutTextAndCommas) {
  testbed::PlatformServer server;
  ASSERT_TRUE(server.ok());
  ProbeLayout layout(server);
  const std::string out = layout.Run({"ip:192.0.2.7", "id:{A4B1EF66-265C-042D-3508-813DC97C1D0B}", "ver:2.1.5.37",
                                      "send:300:", "send:301:", "login:123456789", "send:302:ok, fine", "cjk:601",
                                      "flush"});
  const std::vector<long> flush = Numbers(out, "flush");
  ASSERT_EQ(flush.size(), 1u) << out;
  EXPECT_EQ(flush[0], 0) << out;
  const std::vector<std::string> lines = PostedLines(server);
  ASSERT_EQ(lines.size(), 4u);
  const char* codes[] = {"300", "301", "302", "601"};
  const char* accounts[] = {"0", "0", "123456789", "123456789"};
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].substr(0, 120));
    const std::vector<std::string> f = Split(lines[i]);
    ASSERT_EQ(f.size(), 12u);
    EXPECT_EQ(f[0], "192.0.2.7");
    EXPECT_EQ(f[1], accounts[i]);
    EXPECT_EQ(f[2], "live");
    EXPECT_EQ(f[3], "OrvLive");
    EXPECT_EQ(f[4], codes[i]);
    EXPECT_EQ(f[5], "2097");
    EXPECT_EQ(f[6], std::to_string(i));
    EXPECT_EQ(f[7], "");
    EXPECT_EQ(f[9], "{A4B1EF66-265C-042D-3508-813DC97C1D0B}");
    EXPECT_EQ(f[10], "2.1.5.37");
    EXPECT_EQ(f[11], "");
  }
  EXPECT_EQ(Split(lines[2])[8], "ok%2C fine");
  const std::string cjk = Split(lines[3])[8];
  EXPECT_LE(cjk.size(), 1023u);
  EXPECT_EQ(cjk.size(), 1022u);
  EXPECT_TRUE(ValidUtf8(cjk));
  EXPECT_EQ(cjk.substr(0, 5), "ab\xe5\xad\x97");
  // The collector's own view agrees.
  EXPECT_EQ(server.State()["reports"].size(), 4u);
  EXPECT_EQ(layout.Spool(), "");
}

TEST(UsageReportAtTheCollector, CollectorDownTheLineWaitsInTheSpoolUntilAFlush) {
  testbed::PlatformServer server;
  ASSERT_TRUE(server.ok());
  ProbeLayout layout(server);
  // A send never waits for the network: with the collector holding every request for a minute
  // (the post's own time-out is 10 s), both sends return long before either could end. How fast
  // a send is, is measured by outside_report_outbox_bench.
  ASSERT_TRUE(server.SetPortMode("report", "stall", 60, 60));
  const std::vector<long> us = Numbers(layout.Run({"send:300:", "send:301:waiting"}), "sent");
  ASSERT_EQ(us.size(), 2u);
  EXPECT_LT(std::max(us[0], us[1]), 3000000);
  ASSERT_TRUE(server.SetPortMode("report", "down"));
  ASSERT_EQ(Numbers(layout.Run({"send:302:down"}), "sent").size(), 1u);
  const std::string spool = layout.Spool();
  EXPECT_NE(spool.find(",live,OrvLive,301,2097,"), std::string::npos) << spool;
  EXPECT_NE(spool.find(",waiting,"), std::string::npos);
  for (const char* name : {"/NefReport/report.spool", "/NefReport/report.sending"}) {
    struct stat st;
    if (stat((layout.state + name).c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
  }
  struct stat st;
  ASSERT_EQ(stat((layout.state + "/NefReport").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(PostedLines(server).empty());

  // The flush of a later run delivers them.
  ASSERT_TRUE(server.SetPortMode("report", "up"));
  const std::string out = layout.Run({"flush"});
  const std::vector<long> flush = Numbers(out, "flush");
  ASSERT_EQ(flush.size(), 1u) << out;
  EXPECT_EQ(flush[0], 0);
  const std::vector<std::string> lines = PostedLines(server);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Split(lines[lines.size() - 2])[8], "waiting");
  EXPECT_EQ(Split(lines[lines.size() - 1])[8], "down");
  EXPECT_EQ(layout.Spool(), "");
}

TEST(UsageReportAtTheCollector, FlushIsBoundedWhenTheCollectorStalls) {
  testbed::PlatformServer server;
  ASSERT_TRUE(server.ok());
  ProbeLayout layout(server);
  ASSERT_TRUE(server.SetPortMode("report", "stall", 2, 60));
  const auto t0 = std::chrono::steady_clock::now();
  const std::string out = layout.Run({"send:300:", "flush"});
  const std::vector<long> flush = Numbers(out, "flush");
  ASSERT_EQ(flush.size(), 1u) << out;
  EXPECT_EQ(flush[0], -1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));  // flush 3 s, exit ends the post
  EXPECT_NE(layout.Spool().find(",300,"), std::string::npos);
}

}  // namespace
