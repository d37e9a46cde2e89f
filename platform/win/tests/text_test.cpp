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
  // UTF-8 cuts fall between characters ("é" 2 bytes, "字" 3, "😀" 4).
  const std::string mixed = "a\xc3\xa9\xe5\xad\x97\xf0\x9f\x98\x80";
  const size_t cuts[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {7, 6}, {9, 6}, {10, 10}, {99, 10}};
  for (const auto& c : cuts) EXPECT_EQ(Utf8CutLength(mixed, c[0]), c[1]) << c[0];
  EXPECT_EQ(Utf8CutLength(std::string(8, '\x80'), 5), 5u);  // not UTF-8: cut where asked
  // UTF-16 cuts never keep the first half of a pair ("😀" is two units).
  const std::u16string pairs = u"a\U0001F600b";
  const size_t wcuts[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {9, 4}};
  for (const auto& c : wcuts) EXPECT_EQ(Utf16CutLength(pairs, c[0]), c[1]) << c[0];
  const char16_t wunterminated[3] = {u'x', u'\u00e9', u'z'};
  EXPECT_EQ(FixedWStr(wunterminated), "x\xc3\xa9z");
  char u[5];
  Utf8StrCopy(u, 5, "ab\xe5\xad\x97");
  EXPECT_STREQ(u, "ab");
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(FixedStr(unterminated, 4), "abcd");
  EXPECT_TRUE(IEquals("OrvEncoder.EXE", "orvencoder.exe"));
}
