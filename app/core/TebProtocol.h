// What the main program and the exit watchdog agree on when they speak to the platform's web
// API: the user agent, the time-outs, the answer cap and how a member of an answer is read.
// Header only: the watchdog uses it without linking the main program's core.
#pragma once
#include <json/json.h>

#include <cstddef>
#include <string>

constexpr const char* kTebUserAgent = "Mozilla/4.0 (Compatible; MSIE 6.0;)";
constexpr long kTebConnectTimeoutMs = 5000;
constexpr long kTebRequestTimeoutMs = 10000;
// Answers are read to their end within this cap.
constexpr size_t kTebAnswerCap = 64 * 1024;

// A member of an answer as text: strings as they are, numbers and booleans written out, "" for
// anything else or when the answer is no object.
inline std::string TebJsonText(const Json::Value& root, const char* name) {
  if (!root.isObject() || !root.isMember(name)) return std::string();
  const Json::Value& v = root[name];
  return (v.isString() || v.isNumeric() || v.isBool()) ? v.asString() : std::string();
}
