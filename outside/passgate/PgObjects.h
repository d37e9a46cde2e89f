// The component's data, buffer and list objects, and their text form.
#pragma once
#include <json/json.h>

#include <string>

#include "outside/passgate/Passgate.h"

namespace passgate {

// New objects with one reference.
IPgData* NewData();
IPgBuffer* NewBuffer(const void* data = nullptr, size_t size = 0);
IPgList* NewList();

// JSON form: every value {"i": n} | {"s": utf8} | {"b": base64} | {"d": {...}} | {"l": [{...}]}.
Json::Value DataToJson(IPgData* data);
bool DataFromJson(const Json::Value& value, IPgData* data);
Json::Value ListToJson(IPgList* list);
bool ListFromJson(const Json::Value& value, IPgList* list);

std::string Base64Encode(const void* data, size_t size);
// false on text that is no base64.
bool Base64Decode(const std::string& text, std::string* out);

// Overwrites a string's bytes before it goes.
void Wipe(std::string& s);
void Wipe(std::u16string& s);
// Overwrites every string held by a JSON value (members and elements too), then empties it.
void Wipe(Json::Value& v);
// Wipes a JSON value when the scope ends.
class WipeOnExit {
 public:
  explicit WipeOnExit(Json::Value& v) : m_v(v) {}
  ~WipeOnExit() { Wipe(m_v); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  Json::Value& m_v;
};

}  // namespace passgate
