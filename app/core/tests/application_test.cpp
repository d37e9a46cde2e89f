// The real program: the platform file from the parent of its folder, and the close path.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/core/tests/ProgramLayout.h"
#include "testbed/common/HostileJson.h"
#include "testbed/platformserver/PlatformServer.h"

TEST(OrvLiveProgram, MissingPlatformFileIsLoggedAndStartUpGoesOn) {
  ProgramLayout prog;
  EXPECT_EQ(prog.RunAndSignal(), 0);
  std::string log = prog.Log();
  EXPECT_NE(log.find("InitPlatform: platform file " + prog.root.file("OrvLiveApp.tpc") + " not found, defaults used"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("process end!"), std::string::npos);  // SIGTERM took the normal close path
  EXPECT_EQ(log.find("KrAssert"), std::string::npos);      // the core object was made from the file
}

TEST(OrvLiveProgram, PlatformFileFromTheParentFolder) {
  ProgramLayout prog;
  prog.root.write("OrvLiveApp.tpc", "[Platform]\nName=OrvLive\nResDir=res/\n");
  EXPECT_EQ(prog.RunAndSignal(), 0);
  std::string log = prog.Log();
  EXPECT_EQ(log.find("InitPlatform"), std::string::npos) << log;
  EXPECT_EQ(log.find("InitPlatformFileSystem"), std::string::npos) << log;
  EXPECT_NE(log.find("process end!"), std::string::npos);

  // A resource folder that is not there is named in the log.
  prog.root.write("OrvLiveApp.tpc", "[Platform]\nResDir=skins/\n");
  EXPECT_EQ(prog.RunAndSignal(), 0);
  EXPECT_NE(prog.Log().find("InitPlatformFileSystem: resource folder " + prog.root.file("bin/skins/") + " missing"),
            std::string::npos);
}

// SIGTERM while the services of the network sequence take connections and never answer (the
// configuration, or the game list after a configuration that answered), the tips too: the
// requests in flight are ended by the close and the program ends with 0 at once.
TEST(OrvLiveProgram, CloseWithEveryServiceStalledEndsAtOnce) {
  struct Row {
    const char* name;
    std::vector<const char*> stalled;
    std::vector<const char*> down;
    const char* waitFor;  // the request that hangs when the signal comes
  } rows[] = {
      {"configuration", {"config", "config_bk", "gamelist", "webapi", "tips", "tips_bk", "speedtest"}, {}, "/checkcfg"},
      {"game list", {"gamelist", "webapi", "tips", "tips_bk"}, {"speedtest", "check"}, "/api/OrvHomeData/GameList"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testbed::PlatformServer server;
    ASSERT_TRUE(server.ok());
    for (const char* p : row.stalled) ASSERT_TRUE(server.SetPortMode(p, "stall", 0, 60));
    for (const char* p : row.down) ASSERT_TRUE(server.SetPortMode(p, "down"));
    ProgramLayout prog;
    std::filesystem::copy_file(server.servicesIni(), prog.root.file("bin/Services.ini"));
    prog.root.write("bin/FirstStart.ini", "[FirstStart]\nApp=0\n");
    const pid_t pid = prog.Start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(prog.WaitFor("running without windows."));
    bool asked = false;
    for (int i = 0; i < 3000 && !asked; ++i) {
      asked = !server.Requests(row.waitFor).empty();
      if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(asked) << prog.Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the request is waiting
    const auto start = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    EXPECT_EQ(ProgramLayout::Finish(pid), 0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s stalled: ended %.3f s after SIGTERM (tips asked %zu)\n", row.name, took, server.Requests("/req_tips").size());
    EXPECT_LT(took, 3.0) << prog.Log();  // a stalled request held it for 9.5 s
    EXPECT_NE(prog.Log().find("process end!"), std::string::npos);
  }
}

// Hostile configuration and game-list answers: OrvLive reads them as no answer, keeps running
// and ends with 0 on SIGTERM (a 2,000-deep answer ended it with a crash report before).
TEST(OrvLiveProgram, HostileAnswersOfTheNetworkSequenceKeepItRunning) {
  for (const auto& h : testbed::HostileJsonBodies()) {
    SCOPED_TRACE(h.name);
    testbed::PlatformServer server;
    ASSERT_TRUE(server.ok());
    for (const char* path : {"/checkcfg", "/api/OrvHomeData/GameList"})
      ASSERT_TRUE(server.Sticky(path, testbed::PlatformServer::Answer(h.body)));
    for (const char* p : {"speedtest", "check"}) ASSERT_TRUE(server.SetPortMode(p, "down"));
    ProgramLayout prog;
    std::filesystem::copy_file(server.servicesIni(), prog.root.file("bin/Services.ini"));
    const pid_t pid = prog.Start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(prog.WaitFor("QueryNetworkThreadProc: Run Get teb game list, bRet=")) << prog.Log();
    EXPECT_FALSE(server.Requests("/checkcfg").empty());
    EXPECT_FALSE(server.Requests("/api/OrvHomeData/GameList").empty());
    EXPECT_TRUE(platform::IsProcessRunning(pid));
    kill(pid, SIGTERM);
    EXPECT_EQ(ProgramLayout::Finish(pid), 0);
    EXPECT_NE(prog.Log().find("process end!"), std::string::npos);
  }
}
