#include "app/core/ServicesSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/core/tests/LogTail.h"
#include "base/log/AppLog.h"
#include "testbed/common/TempDir.h"

namespace {

struct HostCase {
  const char* section;
  const char* key;
  std::string host;
  WORD port;
};

void ExpectHosts(const CServicesSettings& s, const std::vector<HostCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    ServiceEndpoint ep = s.Host(c.section, c.key);
    EXPECT_EQ(ep.host, c.host);
    EXPECT_EQ(ep.port, c.port);
  }
}

const std::vector<HostCase> kDefaultHosts = {
    {"Config", "Host", "cfg.teb.example", 80},         {"Config", "BackupHost", "cfg-bk.teb.example", 80},
    {"Auth", "Host", "auth.teb.example", 14310},       {"Auth", "ThirdHost", "203.0.113.10", 14310},
    {"Tips", "BackupHost", "tips-bk.teb.example", 80}, {"WebApi", "Host", "house.teb.example", 80},
    {"Snapshot", "Host", "198.51.100.20", 91},         {"Room", "MsgHost", "msg.teb.example", 80},
    {"Update", "InfoHost", "www.teb.example", 80},     {"Web", "ForumHost", "bbs.teb.example", 80},
};

}  // namespace

TEST(ServicesSettings, ShippedFileHoldsTheBuiltInValues) {
  CServicesSettings builtIn;
  CServicesSettings shipped;
  ASSERT_TRUE(shipped.Load(std::string(std::getenv("ORV_BIN_DIR")) + "/Services.ini"));
  ExpectHosts(builtIn, kDefaultHosts);
  ExpectHosts(shipped, kDefaultHosts);
  for (const CServicesSettings* s : {&builtIn, &shipped}) {
    EXPECT_EQ(s->UploadServers().size(), 15u);
    EXPECT_EQ(s->UploadServers().front(), "203.0.113.1");
    EXPECT_EQ(s->UploadServer(), "203.0.113.1");
    EXPECT_EQ(s->SpeedTestPort(), 1864);
    EXPECT_EQ(s->CheckPort(), 1865);
    EXPECT_EQ(s->Url("SignOn", "Url"), "https://passport.teb.example");
    EXPECT_EQ(s->Url("Report", "Url"), "");
    EXPECT_EQ(s->Key("SignKey"), "orvlive_sign2014k");
    EXPECT_EQ(s->Key("RoomSignKey"), "orvroom_snapkey2014");
    EXPECT_EQ(s->GameWatchList(), (std::vector<std::string>{"orv_d3d9_demo", "GdiGame", "cs2", "dota2"}));
  }
  EXPECT_EQ(builtIn.Host("Nope", "Host").host, "");
  EXPECT_EQ(builtIn.Key("Host"), "");  // only the two keys are secrets to hand out
}

TEST(ServicesSettings, PortInTheHostWinsThenTheSectionPort) {
  testbed::TempDir dir;
  dir.write("Services.ini",
            "[config]\nhost=127.0.0.1:40001\nBackupHost=127.0.0.1:40002\nPort=40001\n"
            "[Auth]\nHost=127.0.0.1\nPort=40100\n"
            "[WebApi]\nHost=127.0.0.1:40200\nGameListHost=localhost\n"
            "[Upload]\nServers= 127.0.0.1 ;\nSpeedTestPort=40300\n"
            "[Report]\nUrl=http://127.0.0.1:40400/report\n"
            "[games]\nwatch= MyGame ;other.exe\n");
  CServicesSettings s;
  ASSERT_TRUE(s.Load(dir.file("Services.ini")));
  ExpectHosts(s, {{"Config", "Host", "127.0.0.1", 40001},
                  {"Config", "BackupHost", "127.0.0.1", 40002},
                  {"Auth", "Host", "127.0.0.1", 40100},
                  {"Auth", "BackupHost", "auth-bk.teb.example", 40100},  // missing key: default host
                  {"WebApi", "Host", "127.0.0.1", 40200},
                  {"WebApi", "GameListHost", "localhost", 80},
                  {"Tips", "Host", "tips.teb.example", 80}});
  EXPECT_TRUE(s.Host("WebApi", "Host").portInHost);
  EXPECT_EQ(s.Host("WebApi", "Host").HostPort(), "127.0.0.1:40200");
  EXPECT_FALSE(s.Host("Auth", "Host").portInHost);
  EXPECT_EQ(s.UploadServers(), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(s.SpeedTestPort(), 40300);
  EXPECT_EQ(s.CheckPort(), 1865);
  EXPECT_EQ(s.Url("report", "url"), "http://127.0.0.1:40400/report");
  EXPECT_EQ(s.GameWatchList(), (std::vector<std::string>{"MyGame", "other.exe"}));
}

TEST(ServicesSettings, BadValuesKeepTheirDefaultsAndAreLogged) {
  testbed::TempDir dir;
  LogTail tail;
  dir.write("Services.ini",
            "[Config]\nHost=http://evil.example\nBackupHost=a/b\nPort=0\n"
            "[Tips]\nHost=tips.example:70000\nBackupHost=tips.example:x\nPort=-5\n"
            "[Auth]\nHost=user@auth.example\nThirdHost=1.2.3.4:\n"
            "[WebApi]\nSignKey=\nHost= spaced.example \n"
            "[SignOn]\nUrl=ftp://sso.example\n"
            "[Upload]\nServers=203.0.113.1;not-an-ip;\nServer=host.example\nCheckPort=65536\n"
            "[Games]\nWatch=game;/usr/bin/evil\n");
  CServicesSettings s;
  ASSERT_TRUE(s.Load(dir.file("Services.ini")));
  ExpectHosts(s, {{"Config", "Host", "cfg.teb.example", 80},
                  {"Config", "BackupHost", "cfg-bk.teb.example", 80},
                  {"Tips", "Host", "tips.teb.example", 80},
                  {"Tips", "BackupHost", "tips-bk.teb.example", 80},
                  {"Auth", "Host", "auth.teb.example", 14310},
                  {"Auth", "ThirdHost", "203.0.113.10", 14310},
                  {"WebApi", "Host", "spaced.example", 80}});  // surrounding blanks are trimmed
  EXPECT_EQ(s.Key("SignKey"), "orvlive_sign2014k");               // empty: not set
  EXPECT_EQ(s.Url("SignOn", "Url"), "https://passport.teb.example");
  EXPECT_EQ(s.UploadServers().size(), 15u);
  EXPECT_EQ(s.UploadServer(), "203.0.113.1");
  EXPECT_EQ(s.CheckPort(), 1865);
  EXPECT_EQ(s.GameWatchList().size(), 4u);
  std::string log = tail.Tail();
  for (const char* key : {"[Config] Host=http://evil.example refused", "[Config] BackupHost", "[Config] Port",
                          "[Tips] Host", "[Tips] BackupHost", "[Tips] Port", "[Auth] Host", "[Auth] ThirdHost",
                          "[SignOn] Url", "[Upload] Servers", "[Upload] Server=", "[Upload] CheckPort",
                          "[Games] Watch"})
    EXPECT_NE(log.find(key), std::string::npos) << key;
  EXPECT_EQ(log.find("[WebApi] Host"), std::string::npos);

  CServicesSettings missing;
  EXPECT_FALSE(missing.Load(dir.file("none.ini")));
  ExpectHosts(missing, kDefaultHosts);
}

TEST(ServicesSettings, SecretKeysNeverReachTheLog) {
  testbed::TempDir dir;
  LogTail tail;
  dir.write("Services.ini", "[WebApi]\nSignKey=s3cr3t-value\nRoomSignKey=r00m-secret\nHost=bad/host\n");
  CServicesSettings s;
  ASSERT_TRUE(s.Load(dir.file("Services.ini")));
  EXPECT_EQ(s.Key("SignKey"), "s3cr3t-value");
  EXPECT_EQ(s.Key("roomsignkey"), "r00m-secret");
  std::string log = tail.Tail();
  EXPECT_NE(log.find("[WebApi] Host"), std::string::npos);
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(log.find("r00m"), std::string::npos);
}

TEST(ServicesSettings, ParseHost) {
  struct Case {
    std::string text;
    bool ok;
    std::string host;
    WORD port;
    bool has;
  } cases[] = {
      {"name", true, "name", 0, false},
      {"name:8080", true, "name", 8080, true},
      {"127.0.0.1:1", true, "127.0.0.1", 1, true},
      {"name:65535", true, "name", 65535, true},
      {"name:0", false, "", 0, false},
      {"name:65536", false, "", 0, false},
      {"name:", false, "", 0, false},
      {":80", false, "", 0, false},
      {"a:b:80", false, "", 0, false},
      {"http://name", false, "", 0, false},
      {"name/path", false, "", 0, false},
      {"name?q", false, "", 0, false},
      {"a b", false, "", 0, false},
      {"", false, "", 0, false},
  };
  for (const auto& c : cases) {
    std::string host;
    WORD port = 0;
    bool has = false;
    EXPECT_EQ(CServicesSettings::ParseHost(c.text, &host, &port, &has), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(has, c.has);
      if (c.has) {
        EXPECT_EQ(port, c.port);
      }
    }
  }
}
