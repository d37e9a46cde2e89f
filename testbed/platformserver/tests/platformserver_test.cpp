// The platform emulator driven through the project's HTTP client, as the programs will use it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>

#include "platform/net/http/http.h"
#include "platform/win/profile.h"
#include "testbed/platformserver/PlatformServer.h"

namespace http = platform::http;
using testbed::PlatformServer;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string Md5Hex(const std::string& data) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
  std::string out;
  char b[3];
  for (unsigned i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", d[i]);
    out += b;
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The platform's signature: MD5 over the fields and the key joined with "|||", lower case.
std::string Sign(std::vector<std::string> fields, const std::string& key) {
  std::string joined;
  fields.push_back(key);
  for (size_t i = 0; i < fields.size(); ++i) joined += (i ? "|||" : "") + fields[i];
  return Md5Hex(Lower(joined));
}

std::string Gbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size(), outLeft = out.size();
  char* o = out.data();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  std::istringstream in(text);
  Json::CharReaderBuilder b;
  std::string errs;
  if (!Json::parseFromStream(b, in, &v, &errs)) return Json::Value();
  return v;
}

std::string AuthBody(const std::string& ticket) {
  std::string body("orvkey\0\0", 8);
  body.append(12, '\0');
  uint32_t n = static_cast<uint32_t>(ticket.size());
  body.append(reinterpret_cast<const char*>(&n), 4);
  return body + ticket;
}

std::string StatusQuery(const std::string& uid, const std::string& sid, const std::string& encodedTitle,
                        const std::string& title, const char* living, const char* gameId, const std::string& key) {
  std::vector<std::string> fields = {uid, sid, title, living};
  if (gameId) fields.push_back(gameId);
  std::string q = "/API/MivPlaySynchronization/Index?UserMiv=" + uid + "&BroardCastAddress=" + sid +
                  "&BroardCastTitle=" + encodedTitle + "&BroardCastIsLiving=" + living;
  if (gameId) q += std::string("&GameId=") + gameId;
  return q + "&Sign=" + Sign(fields, key);
}

http::Options Quick(long timeoutMs = 10000) {
  http::Options o;
  o.connectTimeoutMs = 3000;
  o.timeoutMs = timeoutMs;
  o.followRedirects = false;
  return o;
}

class PlatformServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()); }
  PlatformServer server;
};

}  // namespace

TEST_F(PlatformServerTest, EveryEndpointAnswersInItsShape) {
  const std::string uid = std::to_string(PlatformServer::kUid);
  const std::string key = PlatformServer::kSignKey;
  const std::string pwd = Gbk(PlatformServer::kPassword).substr(0, 16);
  ASSERT_TRUE(server.SetUpdate(Json::Value([] {
    Json::Value u;
    u["update_type"] = 3;
    u["name"] = "OrvLiveSetup.run";
    u["data64"] = PlatformServer::Base64("#!/bin/sh\nexit 0\n");
    u["sig64"] = PlatformServer::Base64(std::string("\x30\x82\x00\x01", 4));
    return u;
  }())));
  ASSERT_TRUE(server.SetFile("/mivtv/mivlivesetup.exe", std::string(5000, 'S')));

  using Check = std::function<void(const http::Response&)>;
  auto json = [](std::function<void(const Json::Value&)> f) -> Check {
    return [f](const http::Response& r) { f(ParseJson(r.body)); };
  };
  auto prefix = [](std::string p) -> Check {
    return [p](const http::Response& r) { EXPECT_EQ(r.body.compare(0, p.size(), p), 0) << r.body; };
  };
  auto config = json([&](const Json::Value& v) {
    EXPECT_EQ(v["ret"].asInt(), 0);
    EXPECT_EQ(v["data"]["AuthServerDomain"].asString(), server.host("auth"));
    EXPECT_EQ(v["data"]["AuthServerThirdIp"].asString(), server.host("auth_third"));
    EXPECT_EQ(v["data"]["AuthServerPort"].asInt(), server.port("auth"));
    EXPECT_EQ(v["data"]["TebHouseDomain"].asString(), server.host("webapi"));
    EXPECT_EQ(v["data"]["TebImageSnatIP"].asString(), server.host("snapshot"));
    EXPECT_EQ(v["data"]["PushServerIPs"].asString(), "127.0.0.1;");
  });
  auto granted = json([](const Json::Value& v) {
    EXPECT_EQ(v["errcode"].asInt(), 0);
    ASSERT_TRUE(v["data"]["proglist"].isArray());
    EXPECT_EQ(v["data"]["proglist"][0]["progid"].asString(), "12345");
    EXPECT_TRUE(v["data"]["proglist"][0]["level"].isInt());
  });
  auto flag0 = json([](const Json::Value& v) {
    EXPECT_EQ(v["Flag"].asString(), "0") << v.toStyledString();
    EXPECT_TRUE(v["ErrorInfo"].isString());
    EXPECT_EQ(v["RoomId"].asString(), PlatformServer::kRoom);
  });
  const std::string cfgQuery = "/checkcfg?proto_ver=1&type=3&pla=0&app_type=0&os_ver=windows&app_ver=2.1.5"
                               "&app_build_ver=37&miv=" + uid + "&guid={A4B1EF66-265C-042D-3508-813DC97C1D0B}";
  struct Row {
    const char* name;
    const char* port;
    std::string target;
    std::string body;  // POST when not empty
    const char* type;
    long code;
    Check check;
  };
  const std::vector<Row> rows = {
      {"config", "config", cfgQuery, "", "", 200, config},
      {"config backup", "config_bk", cfgQuery, "", "", 200, config},
      {"tips", "tips", "/req_tips?otype=json&plfid=0&osver=windows&apptype=0&appver=2.1.5&miv=" + uid + "&guid=g&tipid=3",
       "", "", 200, json([](const Json::Value& v) {
         EXPECT_EQ(v["errcode"].asInt(), 0);
         EXPECT_EQ(v["data"]["tipid"].asInt(), 4);
         EXPECT_TRUE(v["data"]["title"].isString() && v["data"]["content"].isString());
         EXPECT_EQ(v["data"]["url"].asString().compare(0, 7, "http://"), 0);
       })},
      {"tips backup", "tips_bk", "/req_tips?otype=json&tipid=0", "", "", 200,
       json([](const Json::Value& v) { EXPECT_EQ(v["errcode"].asInt(), 0); })},
      {"authorisation", "auth", "/req_prog_auth?rsptype=json&uid=" + uid + "&app_ver=2.1.5.37",
       AuthBody(PlatformServer::kTicket), "application/octet-stream", 200, granted},
      {"authorisation backup", "auth_bk", "/req_prog_auth?rsptype=json&uid=" + uid + "&app_ver=2.1.5.37",
       AuthBody(PlatformServer::kTicket), "", 200, granted},
      {"authorisation third", "auth_third", "/req_prog_auth?rsptype=json&uid=" + uid + "&app_ver=2.1.5.37",
       AuthBody(PlatformServer::kTicket), "", 200, granted},
      {"start", "webapi", StatusQuery(uid, "12345", "Hi%20there", "Hi there", "true", "101", key), "", "", 200, flag0},
      {"stop", "webapi", StatusQuery(uid, "12345", "Hi%20there", "Hi there", "false", nullptr, key), "", "", 200, flag0},
      {"room page", "webapi",
       "/api/MivPlaySynchronization/GetRoomUrlByMiv?usermiv=" + uid + "&sign=" + Sign({uid}, key), "", "", 200,
       json([&](const Json::Value& v) {
         EXPECT_EQ(v["Flag"].asString(), "0");
         EXPECT_EQ(v["ErrorInfo"].asString(), server.url("web", "/room/880001"));
       })},
      {"title", "webapi",
       "/MivPlaySynchronization/ChangeBroadTitle?userMiv=" + uid + "&broardCastTitle=New&sign=" + Sign({uid, "New"}, key),
       "", "", 200, flag0},
      {"game list", "gamelist", "/api/OrvHomeData/GameList", "", "", 200, json([](const Json::Value& v) {
         ASSERT_TRUE(v.isArray() && v.size() > 0);
         EXPECT_TRUE(v[0]["GameId"].isInt());
         EXPECT_TRUE(v[0]["GameName"].isString());
       })},
      {"snapshot", "snapshot", "/UploadImageService/Add/" + uid + "/" + Sign({uid}, PlatformServer::kRoomSignKey) + "/0",
       std::string("\xff\xd8\xff\xe0 jpeg", 9), "application/octet-stream", 200,
       [](const http::Response& r) { EXPECT_EQ(r.body, "0"); }},
      {"room status", "webapi", "/api/roomstatus?pagetype=live&roomid=880001", "", "", 200,
       json([](const Json::Value& v) { EXPECT_TRUE(v["OnlineCount"].isInt()); })},
      {"room messages", "room_msg", "/chatroom/msgs/880001/0/0/result", "", "", 200, prefix("result({\"count\": 0")},
      {"gift items", "room_item", "/item/getallitems?callback=result", "", "", 200, prefix("result([")},
      {"update check", "update", "/checkupdate?proto_ver=1&type=2&pla=0&app_type=0&os_ver=windows&app_ver=2.1.5"
                                 "&app_build_ver=37&miv=" + uid + "&guid=g", "", "", 200,
       json([&](const Json::Value& v) {
         EXPECT_EQ(v["ret"].asInt(), 0);
         EXPECT_EQ(v["update_type"].asInt(), 3);
         EXPECT_EQ(v["package_uri"].asString(), server.url("download", "/update/OrvLiveSetup.run"));
         EXPECT_EQ(v["package_hash"].asString(), Md5Hex("#!/bin/sh\nexit 0\n"));
         EXPECT_TRUE(v["app_version"].isString() && v["app_version_desc"].isString());
       })},
      {"update backup", "update_bk", "/checkupdate?proto_ver=1&type=1", "", "", 200,
       json([](const Json::Value& v) { EXPECT_TRUE(v["ret"].isInt()); })},
      {"update package", "download", "/update/OrvLiveSetup.run", "", "", 200,
       [](const http::Response& r) { EXPECT_EQ(r.body, "#!/bin/sh\nexit 0\n"); }},
      {"update signature", "download", "/update/OrvLiveSetup.run.sig", "", "", 200,
       [](const http::Response& r) { EXPECT_EQ(r.body, std::string("\x30\x82\x00\x01", 4)); }},
      {"release notes page", "web", "/cp/a20140424orv/update.shtml", "", "", 200, prefix("<html>")},
      {"installer settings", "download", "/client_web/mivlive_download/mivlive_download_url.ini", "", "", 200,
       [&](const http::Response& r) {
         EXPECT_NE(r.body.find("[DefaultInstallParam]\r\nurl=" + server.url("download", "/mivtv/mivlivesetup.exe")),
                   std::string::npos);
       }},
      {"installer setup", "download", "/mivtv/mivlivesetup.exe", "", "", 200,
       [](const http::Response& r) { EXPECT_EQ(r.body, std::string(5000, 'S')); }},
      {"sign-on", "signon", "/sso/login", "{\"account\":\"orvtest\",\"digest\":\"" + Md5Hex(pwd) + "\"}",
       "application/json", 200, json([](const Json::Value& v) {
         EXPECT_EQ(v["result"].asInt(), 0);
         EXPECT_EQ(v["uid"].asUInt(), PlatformServer::kUid);
         EXPECT_EQ(PlatformServer::Unbase64(v["ticket"].asString()), PlatformServer::kTicket);
         EXPECT_TRUE(v["token"].isString() && v["nick"].isString());
       })},
      {"report", "report", "/report", "10.0.0.2,0,live,OrvLive,300,2097,0,,,{G},2.1.5.37,\n", "text/plain", 200,
       [](const http::Response& r) { EXPECT_EQ(r.body, "ok"); }},
      {"unknown path", "main", "/nothing/here", "", "", 404, [](const http::Response&) {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string url = server.url(row.port, row.target);
    http::Response r = row.body.empty() ? http::Get(url, Quick()) : http::Post(url, row.body, Quick(), row.type);
    ASSERT_EQ(r.status, http::Status::Ok) << r.error;
    EXPECT_EQ(r.httpCode, row.code);
    row.check(r);
  }

  // Every request is in the log under the port it came in on, in order.
  Json::Value log = server.Log();
  ASSERT_EQ(log.size(), rows.size());
  for (Json::ArrayIndex i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i]["port"].asString(), rows[i].port) << rows[i].name;
    EXPECT_EQ(log[i]["path"].asString(), rows[i].target) << rows[i].name;
    EXPECT_EQ(log[i]["method"].asString(), rows[i].body.empty() ? "GET" : "POST");
  }
  // The state the calls left: the end was announced last, the snapshot and the report arrived.
  Json::Value state = server.State();
  EXPECT_FALSE(state["living"][uid].asBool());
  EXPECT_EQ(state["titles"][uid].asString(), "New");
  EXPECT_EQ(state["snapshots"][uid]["size"].asInt(), 9);
  ASSERT_EQ(state["reports"].size(), 1u);
  EXPECT_EQ(state["reports"][0].asString(), "10.0.0.2,0,live,OrvLive,300,2097,0,,,{G},2.1.5.37,");
}

TEST_F(PlatformServerTest, SignaturesAndPathsAreCheckedAsThePlatformDoes) {
  const std::string uid = std::to_string(PlatformServer::kUid);
  const std::string key = PlatformServer::kSignKey;
  auto flag = [&](const std::string& target) {
    http::Response r = http::Get(server.url("webapi", target), Quick());
    EXPECT_EQ(r.status, http::Status::Ok) << r.error;
    return r.httpCode == 200 ? ParseJson(r.body)["Flag"].asString() : "http " + std::to_string(r.httpCode);
  };
  std::string good = StatusQuery(uid, "12345", "T", "T", "true", "101", key);
  std::string badCase = good;
  badCase.replace(0, 4, "/api");
  struct Row {
    const char* name;
    std::string target;
    std::string flag;
  } rows[] = {
      {"wrong key", StatusQuery(uid, "12345", "T", "T", "true", "101", "other_key_000000"), "403"},
      {"game id left out of the sign", StatusQuery(uid, "12345", "T", "T", "true", nullptr, key) + "&GameId=101", "403"},
      {"field changed after signing", StatusQuery(uid, "12345", "T", "Other", "true", "101", key), "403"},
      {"missing Sign", "/API/MivPlaySynchronization/Index?UserMiv=" + uid + "&BroardCastAddress=1&BroardCastTitle=T"
                       "&BroardCastIsLiving=true", "400"},
      {"parameter name in other case", "/api/MivPlaySynchronization/GetRoomUrlByMiv?UserMiv=" + uid + "&sign=" +
                                           Sign({uid}, key), "400"},
      {"path in other case", badCase, "http 404"},
      {"title path under /API", "/API/MivPlaySynchronization/ChangeBroadTitle?userMiv=" + uid + "&broardCastTitle=T&sign=" +
                                    Sign({uid, "T"}, key), "http 404"},
      {"unknown account", StatusQuery("42", "1", "T", "T", "true", "1", key), "-1"},
      // '+' and '&' of a title arrive as "%252B" and "%26"; the sign is over the plain title.
      {"escaped title", StatusQuery(uid, "12345", "A%252Bb%26c", "a+b&c", "true", "101", key), "0"},
      {"UTF-8 title", StatusQuery(uid, "12345", "%E4%B8%AD%E6%96%87", "中文", "false", nullptr, key), "0"},
      {"sign in upper case", [&] {
         std::string t = StatusQuery(uid, "12345", "T", "T", "true", "101", key);
         size_t s = t.find("&Sign=") + 6;
         for (size_t i = s; i < t.size(); ++i) t[i] = char(toupper(t[i]));
         return t;
       }(), "0"},
  };
  for (const Row& row : rows) EXPECT_EQ(flag(row.target), row.flag) << row.name;
  EXPECT_EQ(server.State()["titles"][uid].asString(), "T");  // the last accepted status request

  // Other keys in force: the old signature is refused, the new one taken; snapshots likewise.
  Json::Value keys;
  keys["keys"]["sign"] = "deploy_key_abcdef";
  keys["keys"]["room"] = "deploy_room_key_xyz";
  ASSERT_TRUE(server.SetState(keys));
  EXPECT_EQ(flag(good), "403");
  EXPECT_EQ(flag(StatusQuery(uid, "12345", "T", "T", "true", "101", "deploy_key_abcdef")), "0");
  auto snap = [&](const std::string& k) {
    return http::Post(server.url("snapshot", "/UploadImageService/Add/" + uid + "/" + Sign({uid}, k) + "/0"), "x",
                      Quick(), "application/octet-stream").body;
  };
  EXPECT_EQ(snap(PlatformServer::kRoomSignKey), "403");
  EXPECT_EQ(snap("deploy_room_key_xyz"), "0");
}

TEST_F(PlatformServerTest, LogKeepsBodiesAndQueriesAsSent) {
  std::string body;
  for (int i = 0; i < 512; ++i) body += char(i & 0xFF);  // NUL bytes and every other byte value
  ASSERT_TRUE(http::Post(server.url("/req_prog_auth?uid=1"), body, Quick(), "application/octet-stream").ok());
  ASSERT_TRUE(http::Get(server.url("/checkcfg?a=x+y&b=x%2By&c=%E4%B8%AD&d=a%26b"), Quick()).ok());
  Json::Value log = server.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(PlatformServer::Body(log[0]), body);
  EXPECT_EQ(log[0]["headers"]["Content-Type"].asString(), "application/octet-stream");
  EXPECT_EQ(log[1]["query"].asString(), "a=x+y&b=x%2By&c=%E4%B8%AD&d=a%26b");
  EXPECT_EQ(log[1]["path"].asString(), "/checkcfg?a=x+y&b=x%2By&c=%E4%B8%AD&d=a%26b");
  const Json::Value& p = log[1]["params"];
  EXPECT_EQ(p["a"].asString(), "x+y");  // '+' is never a space
  EXPECT_EQ(p["b"].asString(), "x+y");
  EXPECT_EQ(p["c"].asString(), "中");
  EXPECT_EQ(p["d"].asString(), "a&b");
}

TEST_F(PlatformServerTest, PortsGoDownStallAndSlowOneByOne) {
  const std::string path = "/checkcfg?x=1";
  auto get = [&](const char* port, long timeoutMs) { return http::Get(server.url(port, path), Quick(timeoutMs)); };

  ASSERT_TRUE(server.SetPortMode("config", "down"));
  auto t0 = Clock::now();
  EXPECT_EQ(get("config", 5000).status, http::Status::OpenFailed);
  EXPECT_LT(Seconds(t0), 1.0);  // refused, not timed out
  EXPECT_TRUE(get("config_bk", 5000).ok());  // the backup host is another port
  ASSERT_TRUE(server.SetPortMode("config", "up"));
  EXPECT_TRUE(get("config", 5000).ok());

  ASSERT_TRUE(server.SetPortMode("tips", "stall", 2, 30));
  t0 = Clock::now();
  EXPECT_EQ(get("tips", 1000).status, http::Status::TimedOut);
  EXPECT_GE(Seconds(t0), 0.9);
  ASSERT_TRUE(server.SetPortMode("tips", "slow", 0.6));
  t0 = Clock::now();
  http::Response slow = get("tips", 5000);
  EXPECT_TRUE(slow.ok()) << slow.error;
  EXPECT_GE(Seconds(t0), 0.55);
  ASSERT_TRUE(server.SetPortMode("tips", "up"));
  t0 = Clock::now();
  EXPECT_TRUE(get("tips", 5000).ok());
  EXPECT_LT(Seconds(t0), 0.5);
  EXPECT_FALSE(server.SetPortMode("main", "down"));  // the control port stays up
  std::vector<std::string> seen;
  for (const auto& e : server.Requests("/checkcfg")) seen.push_back(e["port"].asString() + " " + e["mode"].asString());
  EXPECT_EQ(seen, (std::vector<std::string>{"config_bk up", "config up", "tips stall", "tips slow", "tips up"}));

  // The speed-test port answers every 16,100-byte block; the check port only accepts.
  auto connectTo = [](int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  };
  std::string block = "POST /cmd=1&ver=2.1.1 HTTP/1.1\r\nPragma: xUpTest\r\nContent-Type: text/octet\r\n"
                      "Content-Length: 16000\r\n\r\n";
  ASSERT_EQ(block.size(), 100u);
  block.append(16000, 'V');
  int fd = connectTo(server.port("speedtest"));
  ASSERT_GE(fd, 0);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(send(fd, block.data(), block.size(), MSG_NOSIGNAL), ssize_t(block.size()));
    char reply[512];
    ssize_t n = recv(fd, reply, sizeof reply, 0);
    EXPECT_GT(n, 0) << "round " << round;
  }
  close(fd);
  int check = connectTo(server.port("check"));
  EXPECT_GE(check, 0);
  if (check >= 0) close(check);
  ASSERT_TRUE(server.SetPortMode("check", "down"));
  EXPECT_EQ(connectTo(server.port("check")), -1);
}

TEST_F(PlatformServerTest, DownloadsAnswerRangesThrottleAndStall) {
  std::string data(600000, '\0');
  std::mt19937 rng(7);
  for (char& c : data) c = char(rng());
  ASSERT_TRUE(server.SetFile("/p2p/modules.zip", data));
  struct Row {
    const char* range;
    long code;
    size_t from, length;
  } rows[] = {
      {"bytes=100-199", 206, 100, 100},
      {"bytes=599990-", 206, 599990, 10},
      {"bytes=-20", 206, 599980, 20},
      {"bytes=599000-999999", 206, 599000, 1000},
      {"bytes=700000-", 416, 0, 0},
      {"bytes=5-1", 416, 0, 0},
  };
  for (const Row& row : rows) {
    http::Options o = Quick();
    o.headers = {std::string("Range: ") + row.range};
    http::Response r = http::Get(server.url("download", "/p2p/modules.zip"), o);
    ASSERT_TRUE(r.ok()) << row.range << ": " << r.error;
    EXPECT_EQ(r.httpCode, row.code) << row.range;
    if (row.code == 206) {
      EXPECT_TRUE(r.body == data.substr(row.from, row.length)) << row.range;
    }
  }
  http::Response whole = http::Get(server.url("download", "/p2p/modules.zip"), Quick());
  EXPECT_EQ(whole.httpCode, 200);
  EXPECT_TRUE(whole.body == data);

  // Throttled: 600,000 bytes at 400,000 bytes/s take about 1.5 s.
  Json::Value opt;
  opt["rate"] = 400000;
  ASSERT_TRUE(server.SetFile("/slow.bin", data, opt));
  auto t0 = Clock::now();
  http::Response slow = http::Get(server.url("download", "/slow.bin"), Quick(20000));
  EXPECT_TRUE(slow.ok() && slow.body == data);
  EXPECT_GE(Seconds(t0), 1.3);

  // A stall after 250,000 bytes, once: the first transfer ends on the client's time-out with
  // what came before the stall; a resumed range from there completes.
  Json::Value st;
  st["stall_at"] = 250000;
  st["stall_seconds"] = 30;
  st["stall_once"] = true;
  ASSERT_TRUE(server.SetFile("/stall.bin", data, st));
  t0 = Clock::now();
  http::Response cut = http::Get(server.url("download", "/stall.bin"), Quick(1500));
  EXPECT_EQ(cut.status, http::Status::TimedOut);
  EXPECT_LT(Seconds(t0), 5.0);
  EXPECT_EQ(cut.body.size(), 250000u);
  http::Options o = Quick();
  o.headers = {"Range: bytes=250000-"};
  http::Response rest = http::Get(server.url("download", "/stall.bin"), o);
  EXPECT_EQ(rest.httpCode, 206);
  EXPECT_TRUE(cut.body + rest.body == data);
}

TEST_F(PlatformServerTest, AccountsDecideSignOnAuthorisationAndFlags) {
  Json::Value acc;
  acc["uid"] = 4242;
  acc["account"] = "cjk";
  acc["password"] = "中文密码abcdefghijklmnop";
  acc["ticket"] = "tk-4242";
  acc["grants"] = ParseJson(R"([{"progid":"10000","level":1},{"progid":"777","level":5}])");
  acc["flags"]["status"] = "-1";
  ASSERT_TRUE(server.SetAccount(acc));
  const std::string digest = Md5Hex(Gbk("中文密码abcdefghijklmnop").substr(0, 16));
  auto login = [&](const std::string& d) {
    return ParseJson(http::Post(server.url("signon", "/sso/login"), "{\"account\":\"cjk\",\"digest\":\"" + d + "\"}",
                                Quick(), "application/json").body);
  };
  EXPECT_EQ(login(Md5Hex("中文密码abcdefghijklmnop")).get("result", -9).asInt(), 3);  // UTF-8 bytes: wrong
  Json::Value ok = login(digest);
  ASSERT_EQ(ok["result"].asInt(), 0);
  const std::string ticket = PlatformServer::Unbase64(ok["ticket"].asString());
  EXPECT_EQ(ticket, "tk-4242");

  auto auth = [&](const std::string& uid, const std::string& body) {
    return ParseJson(http::Post(server.url("auth", "/req_prog_auth?rsptype=json&uid=" + uid + "&app_ver=2.1.5.37"), body,
                                Quick(), "application/octet-stream").body);
  };
  Json::Value granted = auth("4242", AuthBody(ticket));
  EXPECT_EQ(granted["errcode"].asInt(), 0);
  EXPECT_EQ(granted["data"]["proglist"].size(), 2u);
  EXPECT_EQ(granted["data"]["proglist"][1]["progid"].asString(), "777");
  EXPECT_EQ(auth("4242", AuthBody("tk-other"))["errcode"].asInt(), 2);
  EXPECT_EQ(auth("4243", AuthBody(ticket))["errcode"].asInt(), 2);
  EXPECT_EQ(auth("4242", AuthBody(ticket).substr(0, 22))["errcode"].asInt(), 1);
  EXPECT_EQ(auth("4242", "xxxxkey" + AuthBody(ticket).substr(7))["errcode"].asInt(), 1);
  acc["errcode"] = 5;
  ASSERT_TRUE(server.SetAccount(acc));
  EXPECT_EQ(auth("4242", AuthBody(ticket))["errcode"].asInt(), 5);

  // The account's status flag "-1" (no room) is what the platform answers it.
  http::Response r = http::Get(server.url("webapi", StatusQuery("4242", "777", "T", "T", "true", "1",
                                                                PlatformServer::kSignKey)), Quick());
  EXPECT_EQ(ParseJson(r.body)["Flag"].asString(), "-1");
  ASSERT_TRUE(server.RemoveAccount(4242));
  EXPECT_EQ(login(digest)["result"].asInt(), 3);

  // A reset brings back the default account and nothing else.
  ASSERT_TRUE(server.SetAccount(acc));
  ASSERT_TRUE(server.Reset());
  Json::Value state = server.State();
  EXPECT_EQ(state["accounts"].size(), 1u);
  EXPECT_TRUE(state["accounts"].isMember(std::to_string(PlatformServer::kUid)));
  EXPECT_EQ(server.Log().size(), 0u);
}

TEST_F(PlatformServerTest, ServicesFileNamesEveryPortAndMatchesTheDefaultFile) {
  const std::string ini = server.servicesIni();
  struct Row {
    const char* section;
    const char* key;
    std::string value;
  } rows[] = {
      {"Config", "Host", server.host("config")},     {"Config", "BackupHost", server.host("config_bk")},
      {"Auth", "Host", server.host("auth")},         {"Auth", "BackupHost", server.host("auth_bk")},
      {"Auth", "ThirdHost", server.host("auth_third")}, {"Auth", "Port", std::to_string(server.port("auth"))},
      {"Tips", "BackupHost", server.host("tips_bk")}, {"WebApi", "Host", server.host("webapi")},
      {"WebApi", "GameListHost", server.host("gamelist")}, {"WebApi", "SignKey", PlatformServer::kSignKey},
      {"Snapshot", "Host", server.host("snapshot")}, {"Room", "MsgHost", server.host("room_msg")},
      {"Room", "ItemHost", server.host("room_item")}, {"Upload", "SpeedTestPort", std::to_string(server.port("speedtest"))},
      {"Upload", "CheckPort", std::to_string(server.port("check"))}, {"SignOn", "Url", server.url("signon", "")},
      {"Update", "Host", server.host("update")},     {"Update", "BackupHost", server.host("update_bk")},
      {"Installer", "SetupUrl", server.url("download", "/mivtv/mivlivesetup.exe")},
      {"Report", "Url", server.url("report", "/report")},
  };
  for (const Row& row : rows)
    EXPECT_EQ(platform::ProfileString(ini, row.section, row.key, "?"), row.value) << row.section << "/" << row.key;

  // Every host the file names is served by this emulator.
  for (const char* section : {"Config", "Auth", "Tips", "Update"})
    for (const char* key : {"Host", "BackupHost"}) {
      http::Response r = http::Get("http://" + platform::ProfileString(ini, section, key, "") + "/checkcfg", Quick());
      EXPECT_EQ(r.httpCode, 200) << section << "/" << key;
    }

  // The emulator's file and the default file in the program folder have the same sections and keys.
  const char* bin = std::getenv("ORV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const std::string def = std::string(bin) + "/Services.ini";
  auto sections = platform::ProfileSections(def);
  ASSERT_FALSE(sections.empty()) << def;
  EXPECT_EQ(std::set<std::string>(sections.begin(), sections.end()),
            [&] { auto s = platform::ProfileSections(ini); return std::set<std::string>(s.begin(), s.end()); }());
  for (const std::string& s : sections) {
    auto a = platform::ProfileKeys(def, s), b = platform::ProfileKeys(ini, s);
    EXPECT_EQ(std::set<std::string>(a.begin(), a.end()), std::set<std::string>(b.begin(), b.end())) << s;
  }
  EXPECT_EQ(platform::ProfileInt(def, "Auth", "Port", 0), 14310);
  EXPECT_EQ(platform::ProfileInt(def, "Snapshot", "Port", 0), 91);
  EXPECT_EQ(platform::ProfileInt(def, "Upload", "SpeedTestPort", 0), 1864);
  EXPECT_EQ(platform::ProfileInt(def, "Upload", "CheckPort", 0), 1865);
  EXPECT_EQ(platform::ProfileString(def, "WebApi", "SignKey", ""), PlatformServer::kSignKey);
  EXPECT_EQ(platform::ProfileString(def, "WebApi", "RoomSignKey", ""), PlatformServer::kRoomSignKey);

  // Written again on request, after the keys changed.
  Json::Value keys;
  keys["keys"]["sign"] = "deploy_key_abcdef";
  ASSERT_TRUE(server.SetState(keys));
  testbed::TempDir dir;
  ASSERT_TRUE(server.WriteServicesIni(dir.file("Services.ini")));
  EXPECT_EQ(platform::ProfileString(dir.file("Services.ini"), "WebApi", "SignKey", ""), "deploy_key_abcdef");
}

TEST(PlatformServerParallel, TwoServersNeverShareAPort) {
  PlatformServer a, b;
  ASSERT_TRUE(a.ok() && b.ok());
  std::set<int> seen;
  for (const auto& [name, port] : a.ports()) EXPECT_TRUE(seen.insert(port).second) << "a " << name;
  for (const auto& [name, port] : b.ports()) EXPECT_TRUE(seen.insert(port).second) << "b " << name;
  EXPECT_EQ(seen.size(), a.ports().size() * 2);
  // A port taken down stays reserved for its server, and the other server is untouched.
  ASSERT_TRUE(a.SetPortMode("auth", "down"));
  EXPECT_EQ(http::Get(a.url("auth", "/checkcfg"), Quick()).status, http::Status::OpenFailed);
  EXPECT_TRUE(http::Get(b.url("auth", "/checkcfg"), Quick()).ok());
  ASSERT_TRUE(b.Reset());
  ASSERT_TRUE(a.SetPortMode("auth", "up"));
  EXPECT_TRUE(http::Get(a.url("auth", "/checkcfg"), Quick()).ok());
  EXPECT_EQ(a.Log().size(), 1u);
  EXPECT_EQ(b.Log().size(), 0u);
}

TEST(PlatformServerStandalone, ServesARoomUntilStopped) {
  testbed::TempDir dir;
  const char* src = std::getenv("ORV_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  pid_t pid = platform::StartProcess("/usr/bin/python3", {std::string(src) + "/testbed/platformserver/platformserver.py",
                                                          "--standalone", "--services-ini", dir.file("Services.ini"),
                                                          "--ports-file", dir.file("ports.json")});
  ASSERT_GT(pid, 0);
  Json::Value ports;
  for (int i = 0; i < 400 && !ports.isObject(); ++i) {
    ports = ParseJson(dir.read("ports.json"));
    if (!ports.isObject()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(ports.isObject());
  const std::string msgHost = platform::ProfileString(dir.file("Services.ini"), "Room", "MsgHost", "");
  EXPECT_EQ(msgHost, "127.0.0.1:" + std::to_string(ports["room_msg"].asInt()));
  int messages = 0;
  for (int i = 0; i < 10; ++i) {
    http::Response r = http::Get("http://" + msgHost + "/chatroom/msgs/880001/0/0/result", Quick());
    ASSERT_TRUE(r.ok());
    messages += ParseJson(r.body.substr(7, r.body.size() - 8))["count"].asInt();
  }
  EXPECT_EQ(messages, 10);  // the room is lively
  http::Response online = http::Get(
      "http://127.0.0.1:" + std::to_string(ports["webapi"].asInt()) + "/api/roomstatus?pagetype=live&roomid=880001", Quick());
  EXPECT_GT(ParseJson(online.body)["OnlineCount"].asInt(), 0);
  kill(pid, SIGTERM);
  int code = -1;
  EXPECT_TRUE(platform::WaitForProcessExit(pid, 5000, &code));
  EXPECT_EQ(code, 0);
}
