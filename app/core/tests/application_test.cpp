// The real program: the platform file from the parent of its folder, and the close path.
#include <gtest/gtest.h>

#include "app/core/tests/ProgramLayout.h"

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
