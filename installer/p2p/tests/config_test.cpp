// program.ini and version texts.
#include <gtest/gtest.h>

#include "installer/p2p/P2PModule.h"
#include "installer/p2p/tests/P2PTestEnv.h"
#include "platform/win/profile.h"
#include "testbed/common/TempDir.h"

namespace {

TEST(P2PConfig, ProductsAreRecordedOnceWithoutRegardToCase) {
  testbed::TempDir dir;
  const std::string ini = dir.file("program.ini");
  SaveP2PConfig(dir.dir(), "Jexplayer", "http://h/a.exe");
  SaveP2PConfig(dir.dir(), "OtherPlayer", "http://h/b.exe");
  // The second product again, in other letter case: no entry, only lasturl changes.
  SaveP2PConfig(dir.dir(), "OTHERplayer", "http://h/c.exe");
  EXPECT_EQ(platform::ProfileInt(ini, "program", "num", -1), 2);
  EXPECT_EQ(platform::ProfileString(ini, "program", "pro1"), "Jexplayer");
  EXPECT_EQ(platform::ProfileString(ini, "program", "pro2"), "OtherPlayer");
  EXPECT_EQ(platform::ProfileString(ini, "program", "pro3", "none"), "none");
  EXPECT_EQ(platform::ProfileString(ini, "OtherPlayer", "lasturl"), "http://h/c.exe");
  EXPECT_EQ(platform::ProfileString(ini, "Jexplayer", "lasturl"), "http://h/a.exe");
  const auto log = p2p_test::TakeLogEntries();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "SaveP2PConfig App:OTHERplayer Url:http://h/c.exe!");

  // A count that claims more than the file holds, and keys beyond the count.
  p2p_test::WriteFile(ini, "[program]\r\nnum=2147483647\r\npro1=A\r\npro9=B\r\n");
  SaveP2PConfig(dir.dir(), "b", "u1");
  EXPECT_EQ(platform::ProfileString(ini, "program", "num"), "2147483647");  // pro9 is within the count
  p2p_test::WriteFile(ini, "[program]\r\nnum=1\r\npro1=A\r\npro9=B\r\n");
  SaveP2PConfig(dir.dir(), "b", "u2");
  EXPECT_EQ(platform::ProfileInt(ini, "program", "num", 0), 2);
  EXPECT_EQ(platform::ProfileString(ini, "program", "pro2"), "b");
}

TEST(P2PConfig, VersionTexts) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
  };
  const Case cases[] = {
      {"2.0.0.4", true, 0x0002000000000004ull},
      {"1.2.3.65535", true, 0x000100020003FFFFull},
      {"0.0.0.0", true, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1.2.3.65536", false, 0},  // would carry into the next part
      {"1..3.4", false, 0},
      {"1.2.3.4 ", false, 0},
      {"-1.2.3.4", false, 0},
      {"a.b.c.d", false, 0},
      {"", false, 0},
      {"000001.2.3.4", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t v = 0;
    EXPECT_EQ(ParseP2PVersion(c.text, &v), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
  }
}

}  // namespace
