// The JSON reader against hostile texts: deep nesting, truncation, NUL bytes, numbers out of
// every range, members of the wrong kind. Nothing throws; what is no JSON says why.
#include "platform/json/json_read.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Nested(char open, char close, size_t depth, const std::string& inner = "1") {
  return std::string(depth, open) + inner + std::string(depth, close);
}

TEST(JsonRead, HostileTextsAreNoJsonAndNeverThrow) {
  struct Row {
    const char* name;
    std::string text;
  } rows[] = {
      {"arrays 2,000 deep", Nested('[', ']', 2000)},
      {"arrays 5,000 deep, never closed", std::string(5000, '[')},
      {"objects 2,000 deep", [] {
         std::string s;
         for (int i = 0; i < 2000; ++i) s += "{\"a\":";
         return s + "1" + std::string(2000, '}');
       }()},
      {"one past the bound", Nested('[', ']', platform::json::kMaxDepth + 1)},
      {"truncated object", "{\"ret\":0,\"data\":{\"x\":"},
      {"truncated string", "{\"ret\":\"abc"},
      {"empty", ""},
      {"NUL only", std::string(1, '\0')},
      {"NUL before the text", std::string("\0{\"ret\":0}", 10)},
      {"number past double", "{\"ret\":1e99999}"},
      {"bare word", "ret=0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json::Value v("kept");
    std::string why;
    bool ok = true;
    EXPECT_NO_THROW(ok = platform::json::Parse(row.text, &v, &why));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(v.asString(), "kept");  // untouched on failure
  }
}

TEST(JsonRead, NestingUpToTheBoundAndOrdinaryAnswersAreRead) {
  Json::Value v;
  ASSERT_TRUE(platform::json::Parse(Nested('[', ']', platform::json::kMaxDepth - 1), &v));
  EXPECT_TRUE(v.isArray());
  ASSERT_TRUE(platform::json::Parse("{\"ret\":0,\"data\":{\"a\":\"b\"},\"list\":[1,2]}", &v));
  EXPECT_EQ(v["data"]["a"].asString(), "b");
  // A NUL inside a string is part of the text.
  ASSERT_TRUE(platform::json::Parse("{\"s\":\"a\\u0000b\"}", &v));
  EXPECT_EQ(v["s"].asString().size(), 3u);
}

TEST(JsonRead, MembersOfEveryKindAreReadWithoutThrowing) {
  Json::Value root;
  ASSERT_TRUE(platform::json::Parse(
      "{\"int\":7,\"neg\":-3,\"big\":99999999999,\"huge\":18446744073709551615,\"dbl\":1e300,"
      "\"half\":2.5,\"text\":\"t\",\"arr\":[1],\"obj\":{\"x\":1},\"null\":null,\"bool\":true}",
      &root));
  struct Row {
    const char* key;
    bool isInt, isUInt, isInt64;
    const char* text;
  } rows[] = {
      {"int", true, true, true, ""},       {"neg", true, false, true, ""},
      {"big", false, false, true, ""},     {"huge", false, false, false, ""},
      {"dbl", false, false, false, ""},    {"half", false, false, false, ""},
      {"text", false, false, false, "t"},  {"arr", false, false, false, ""},
      {"obj", false, false, false, ""},    {"null", false, false, false, ""},
      {"bool", false, false, false, ""},   {"missing", false, false, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const Json::Value& m = platform::json::Member(root, row.key);
    int i = -99;
    uint32_t u = 99;
    int64_t l = -99;
    EXPECT_EQ(platform::json::Int(m, &i), row.isInt);
    EXPECT_EQ(platform::json::UInt(m, &u), row.isUInt);
    EXPECT_EQ(platform::json::Int64(m, &l), row.isInt64);
    if (!row.isInt) EXPECT_EQ(i, -99);
    EXPECT_EQ(platform::json::Text(m), row.text);
  }
  // Members of what is no object are null.
  for (const char* key : {"arr", "text", "int", "null"})
    EXPECT_TRUE(platform::json::Member(platform::json::Member(root, key), "x").isNull()) << key;
  EXPECT_TRUE(platform::json::Member(root, nullptr).isNull());
}

}  // namespace
