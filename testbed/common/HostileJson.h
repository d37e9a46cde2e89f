// Answers a hostile or broken server may send where JSON is expected, for tables that run them
// through every parser: nesting far past any bound, members of the wrong kind, NUL bytes,
// numbers out of every range, truncated texts. Each is small (well under every answer cap).
#pragma once
#include <string>
#include <vector>

namespace testbed {

struct HostileJson {
  std::string name;
  std::string body;
};

inline std::string DeepArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

inline std::string DeepObjects(size_t depth, const std::string& key = "data") {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += "{\"" + key + "\":";
  return s + "0" + std::string(depth, '}');
}

// Every member a parser of ours reads, given the value v.
inline std::string EveryMemberAs(const std::string& v) {
  std::string s = "{";
  for (const char* k : {"ret", "errcode", "data", "Flag", "RoomId", "ErrorInfo", "GameId", "GameName", "result",
                        "uid", "token", "ticket", "nick", "account", "session", "priority", "verify_pic",
                        "verify_key", "update_type", "app_version", "package_uri", "package_hash",
                        "app_version_desc", "tipid", "title", "content", "url", "proglist", "progid", "level",
                        "PushServerIPs", "TebHouseDomain", "AuthServerPort", "TipsServerPort"})
    s += std::string(s.size() > 1 ? "," : "") + "\"" + k + "\":" + v;
  return s + "}";
}

inline std::vector<HostileJson> HostileJsonBodies() {
  return {
      {"arrays 2,000 deep", DeepArrays(2000)},
      {"arrays 5,000 deep", DeepArrays(5000)},
      {"objects 2,000 deep", DeepObjects(2000)},
      {"data nested 2,000 deep", "{\"ret\":0,\"errcode\":0,\"data\":" + DeepObjects(2000) + "}"},
      {"every member an array", EveryMemberAs("[1,[2]]")},
      {"every member an object", EveryMemberAs("{\"a\":{\"b\":1}}")},
      {"every member a huge integer", EveryMemberAs("18446744073709551615")},
      {"every member past int64", EveryMemberAs("-9223372036854775809")},
      {"every member a huge double", EveryMemberAs("1.7e308")},
      {"every member true", EveryMemberAs("true")},
      {"list of wrong kinds", "[1,\"a\",null,[{\"GameId\":[]}],{\"GameId\":1e300,\"GameName\":{}}]"},
      {"NUL inside", std::string("{\"ret\":0,\0\"data\":{}}", 20)},
      {"NUL in a text", "{\"ret\":0,\"errcode\":0,\"Flag\":\"0\\u0000x\",\"data\":{\"tipid\":\"1\",\"title\":\"a\\u0000b\"}}"},
      {"number past double", "{\"ret\":1e99999,\"errcode\":1e99999}"},
      {"truncated", "{\"ret\":0,\"errcode\":0,\"data\":{\"proglist\":[{\"progid\":"},
      {"empty", ""},
  };
}

}  // namespace testbed
