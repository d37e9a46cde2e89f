#include "platform/json/json_read.h"

#include <cstring>
#include <exception>
#include <memory>

namespace platform::json {
namespace {

std::unique_ptr<Json::CharReader> NewReader() {
  Json::CharReaderBuilder b;
  b["collectComments"] = false;
  b["stackLimit"] = kMaxDepth;
  return std::unique_ptr<Json::CharReader>(b.newCharReader());
}

}  // namespace

bool Parse(std::string_view text, Json::Value* out, std::string* why) {
  std::string errors;
  try {
    Json::Value value;
    // The reader throws once the nesting passes its stack limit.
    if (!NewReader()->parse(text.data(), text.data() + text.size(), &value, &errors)) {
      if (why) *why = errors.empty() ? std::string("no JSON") : errors;
      return false;
    }
    *out = std::move(value);
    return true;
  } catch (const std::exception& e) {
    if (why) *why = e.what();
  } catch (...) {
    if (why) *why = "no JSON";
  }
  return false;
}

const Json::Value& Member(const Json::Value& v, const char* key) {
  static const Json::Value null;
  if (!v.isObject() || !key) return null;
  const Json::Value* m = v.find(key, key + std::strlen(key));
  return m ? *m : null;
}

std::string Text(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

bool Int(const Json::Value& v, int* out) {
  if (!v.isInt()) return false;
  *out = v.asInt();
  return true;
}

bool UInt(const Json::Value& v, uint32_t* out) {
  if (!v.isUInt()) return false;
  *out = v.asUInt();
  return true;
}

bool Int64(const Json::Value& v, int64_t* out) {
  if (!v.isInt64()) return false;
  *out = v.asInt64();
  return true;
}

}  // namespace platform::json
