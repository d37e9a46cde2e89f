// Reading JSON that came from outside: bounded nesting, no exception ever leaves, and lenient
// member readers that never throw on a member of another kind.
#pragma once
#include <json/json.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::json {

// Deepest nesting of arrays and objects accepted; far beyond any answer of our peers.
constexpr unsigned kMaxDepth = 64;

// Parses the whole text as JSON. False for anything that is no JSON: a syntax error, nesting
// deeper than kMaxDepth, or any failure of the reader; *why (optional) then says why and *out
// is left as it was.
bool Parse(std::string_view text, Json::Value* out, std::string* why = nullptr);

// The member key of v; null when v is no object or has no such member.
const Json::Value& Member(const Json::Value& v, const char* key);
// The text of a string value; "" for anything else.
std::string Text(const Json::Value& v);
// Integers that fit the type; false (and *out untouched) for anything else.
bool Int(const Json::Value& v, int* out);
bool UInt(const Json::Value& v, uint32_t* out);
bool Int64(const Json::Value& v, int64_t* out);

}  // namespace platform::json
