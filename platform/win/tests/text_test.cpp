#include "platform/win/text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Text, Utf8Utf16RoundTrip) {
  const char* samples[] = {"", "plain", "直播 Quilsta", "emoji \xF0\x9F\x98\x80 end", "caf\xC3\xA9"};
  for (const char* s : samples) EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);
  // Broken input becomes U+FFFD, never a crash.
  EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xE2\x28\xA1"), u"\uFFFD(\uFFFD");
}

TEST(Text, Gbk) {
  std::string gbk = Utf8ToGbk("中文");
  EXPECT_EQ(gbk, "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(GbkToUtf8(gbk), "中文");
  EXPECT_EQ(GbkToUtf8("ok"), "ok");
}

TEST(Text, FixedBuffers) {
  char16_t w[4];
  WStrCopy(w, 4, u"abcdef");
  EXPECT_EQ(std::u16string(w), u"abc");
  char n[3];
  StrCopy(n, 3, "xyz");
  EXPECT_STREQ(n, "xy");
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(FixedStr(unterminated, 4), "abcd");
  EXPECT_TRUE(IEquals("OrvEncoder.EXE", "orvencoder.exe"));
}
