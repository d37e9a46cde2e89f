#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "outside/passgate/PgObjects.h"
#include "outside/passgate/tests/PassgateDriver.h"
#include "platform/crypto/digest.h"
#include "testbed/common/HostileJson.h"
#include "testbed/common/TempDir.h"
#include "testbed/platformserver/PlatformServer.h"

using namespace passgatetest;
using testbed::PlatformServer;

namespace {

Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

ComPtr<IPgData> NoticeData(const Notice& n) {
  ComPtr<IPgData> d = ComPtr<IPgData>::Attach(passgate::NewData());
  EXPECT_EQ(d->LoadFrom(reinterpret_cast<const BYTE*>(n.bytes.data()), static_cast<UINT>(n.bytes.size())), S_OK);
  return d;
}

std::string Bytes(IPgData* d, const WCHAR* name) {
  ComPtr<IPgBuffer> b;
  if (FAILED(d->GetBytes(name, &b))) return "<none>";
  return std::string(reinterpret_cast<const char*>(b->GetData()), b->GetSize());
}

// Digest of the default account's password: its first 16 bytes (ASCII, so GBK = ASCII).
std::string DefaultDigest() {
  auto d = platform::crypto::Md5(std::string(PlatformServer::kPassword).substr(0, 16));
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

class PassgateClient : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ASSERT_TRUE(server.ok());
    api = CreateApi();
    ASSERT_TRUE(api);
    ASSERT_EQ(api->Initialize(0, 0), S_OK);
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  HRESULT Register(const std::string& url) {
    ComPtr<IPgData> header;
    api->CreateData(&header);
    header->SetString(kPgServerUrlKey, std::u16string(url.begin(), url.end()));
    ComPtr<IPgData> result;
    HRESULT hr = api->InitClient(1, u"SSO_Test", &recorder, dispatcher.Fn(), 8006, header, &result);
    if (SUCCEEDED(hr)) {
      LONGLONG h = 0;
      result->GetInt(u"dwSSO_Init_hAppHandle", &h);
      handle = static_cast<DWORD>(h);
      result->GetString(u"strSSO_Init_strAccessKey", &key);
    }
    return hr;
  }
  LONG LoginWithDigest(const std::string& digest, bool remember) {
    ComPtr<IPgSession> session;
    EXPECT_EQ(api->OpenSession(handle, key.c_str(), &session), S_OK);
    if (!session) return -100;
    ComPtr<IPgBuffer> cred;
    api->CreateBuffer(&cred);
    cred->SetData(reinterpret_cast<const BYTE*>(digest.data()), static_cast<UINT>(digest.size()));
    ComPtr<IPgData> options, spec;
    api->CreateData(&options);
    api->CreateData(&spec);
    spec->SetInt(u"bRememberPwdLogin", remember ? 1 : 0);
    options->SetData(u"dataSpecifyLoginData", spec);
    return session->Login(handle, key.c_str(), 0x5000101, u"orvtest", PG_CRED_PASSWORD, cred, options);
  }
  bool WaitNotices(size_t n) { return dispatcher.RunUntil(15, [&] { return recorder.got.size() >= n; }); }

  testbed::TempDir config;
  PlatformServer server;
  Dispatcher dispatcher;
  Recorder recorder;
  ComPtr<IPassgateApi> api;
  DWORD handle = 0;
  std::u16string key;
};

}  // namespace

TEST(PgObjects, TextFormKeepsEveryKindOfValue) {
  ComPtr<IPgData> d = ComPtr<IPgData>::Attach(passgate::NewData());
  const std::string bytes("a\0b\xff", 4);
  d->SetInt(u"dwBig", 0xFFFFFFFFLL);
  d->SetInt(u"nNeg", -7);
  d->SetString(u"strNick", u"Quilsta测试");
  d->SetBytes(u"buf", reinterpret_cast<const BYTE*>(bytes.data()), 4);
  ComPtr<IPgData> inner = ComPtr<IPgData>::Attach(passgate::NewData());
  inner->SetInt(u"x", 1);
  d->SetData(u"inner", inner);
  ComPtr<IPgList> list = ComPtr<IPgList>::Attach(passgate::NewList());
  list->InsertAt(0, inner);
  list->InsertAt(0, d);  // a copy of d as it is now goes in
  d->SetList(u"list", list);

  ComPtr<IPgBuffer> saved = ComPtr<IPgBuffer>::Attach(passgate::NewBuffer());
  ASSERT_EQ(d->SaveTo(saved), S_OK);
  ComPtr<IPgData> back = ComPtr<IPgData>::Attach(passgate::NewData());
  back->SetInt(u"stale", 1);
  ASSERT_EQ(back->LoadFrom(saved->GetData(), saved->GetSize()), S_OK);
  EXPECT_FALSE(back->Has(u"stale"));
  EXPECT_EQ(PgGetInt(back, u"dwBig", 0), 0xFFFFFFFFLL);
  EXPECT_EQ(PgGetInt(back, u"nNeg", 0), -7);
  EXPECT_EQ(PgGetString(back, u"strNick"), u"Quilsta测试");
  EXPECT_EQ(Bytes(back, u"buf"), bytes);
  ComPtr<IPgData> backInner;
  ASSERT_EQ(back->GetData(u"inner", &backInner), S_OK);
  EXPECT_EQ(PgGetInt(backInner, u"x", 0), 1);
  ComPtr<IPgList> backList;
  ASSERT_EQ(back->GetList(u"list", &backList), S_OK);
  ASSERT_EQ(backList->GetCount(), 2u);
  ComPtr<IPgData> first;
  backList->GetAt(0, &first);
  EXPECT_EQ(Bytes(first, u"buf"), bytes);
  EXPECT_FALSE(first->Has(u"list"));
  // Wrong kinds and bad text are errors, not defaults.
  std::u16string s;
  EXPECT_EQ(back->GetString(u"dwBig", &s), E_FAIL);
  for (const std::string& bad : {std::string("not json"), std::string("[1]"), std::string(R"({"a":{"b":"***"}})")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(back->LoadFrom(reinterpret_cast<const BYTE*>(bad.data()), static_cast<UINT>(bad.size())), E_FAIL);
  }
}

TEST_F(PassgateClient, ServerAddressMustBeHttpsOrLoopback) {
  struct Row {
    std::string url;
    bool ok;
  } rows[] = {
      {"https://passport.teb.example", true},   {"http://127.0.0.1:8080", true},
      {"http://localhost:1/", true},            {"http://[::1]:99", true},
      {"http://passport.teb.example", false},   {"http://127.0.0.1.evil.example/", false},
      {"http://user@127.0.0.1/", false},        {"ftp://127.0.0.1/", false},
      {"", false},                              {"https:///path", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    api = CreateApi();
    EXPECT_EQ(SUCCEEDED(Register(row.url)), row.ok);
  }
}

TEST_F(PassgateClient, EveryCallNeedsTheHandleAndKey) {
  ASSERT_EQ(Register(server.url("signon", "")), S_OK);
  ComPtr<IPgSession> session;
  ComPtr<IPgAccountStore> store;
  EXPECT_EQ(api->OpenSession(handle, u"0123", &session), E_ACCESSDENIED);
  EXPECT_EQ(api->OpenAccountStore(handle + 1, key.c_str(), &store), E_ACCESSDENIED);
  ASSERT_EQ(api->OpenSession(handle, key.c_str(), &session), S_OK);
  EXPECT_LT(session->Login(handle, u"wrong", 0x5000101, u"orvtest", PG_CRED_TOKEN, nullptr, nullptr), 0);
  EXPECT_LT(session->Logout(handle, u"wrong", u"123456789"), 0);
  EXPECT_TRUE(server.Requests("/sso/").empty());
}

// The outcome arrives through the dispatcher; the ticket and, when asked, the token come
// with it; the store file keeps what it is given, privately.
TEST_F(PassgateClient, LoginOutcomeComesThroughTheDispatcher) {
  ASSERT_EQ(Register(server.url("signon", "")), S_OK);
  ASSERT_GE(LoginWithDigest(DefaultDigest(), true), 0);
  EXPECT_LT(LoginWithDigest(DefaultDigest(), true), 0);  // one login at a time
  ASSERT_TRUE(WaitNotices(1));
  EXPECT_EQ(recorder.got[0].command, PG_NOTIFY_LOGIN_RESULT);
  EXPECT_EQ(recorder.got[0].thread, std::this_thread::get_id());
  ComPtr<IPgData> d = NoticeData(recorder.got[0]);
  EXPECT_EQ(PgGetInt(d, u"bSSO_Result_bSucceed", 0), 1);
  EXPECT_EQ(PgGetInt(d, u"dwSSO_Account_dwAccountUid", 0), PlatformServer::kUid);
  ComPtr<IPgData> info;
  ASSERT_EQ(d->GetData(u"SSO_Account_ServiceInfo", &info), S_OK);
  EXPECT_EQ(Bytes(info, u"bufServiceTicket"), PlatformServer::kTicket);
  EXPECT_EQ(Bytes(d, u"bufSSO_Account_S2SC"), "tok-123456789");
  auto reqs = server.Requests("/sso/login");
  ASSERT_EQ(reqs.size(), 1u);
  Json::Value sent = Parse(PlatformServer::Body(reqs[0]));
  EXPECT_EQ(sent["digest"].asString(), platform::crypto::HexLower(DefaultDigest().data(), 16));
  EXPECT_EQ(sent["service"].asUInt(), 8006u);

  // Without "remember" no token is handed out; a wrong digest is refused (type 3).
  ASSERT_GE(LoginWithDigest(DefaultDigest(), false), 0);
  ASSERT_TRUE(WaitNotices(2));
  EXPECT_EQ(Bytes(NoticeData(recorder.got[1]), u"bufSSO_Account_S2SC"), "<none>");
  ASSERT_GE(LoginWithDigest(std::string(16, 'x'), false), 0);
  ASSERT_TRUE(WaitNotices(3));
  ComPtr<IPgData> refused = NoticeData(recorder.got[2]);
  EXPECT_EQ(PgGetInt(refused, u"bSSO_Result_bSucceed", 1), 0);
  EXPECT_EQ(PgGetInt(refused, u"nSSO_Result_nErrorType", 0), PG_ERR_REFUSED);

  ComPtr<IPgAccountStore> store;
  ASSERT_EQ(api->OpenAccountStore(handle, key.c_str(), &store), S_OK);
  ComPtr<IPgList> list;
  api->CreateList(&list);
  ComPtr<IPgData> entry;
  api->CreateData(&entry);
  entry->SetString(u"strAccountValue", u"orvtest");
  entry->SetBytes(u"pSC", reinterpret_cast<const BYTE*>("tok"), 3);
  list->InsertAt(0, entry);
  ASSERT_EQ(store->Write(PG_STORE_ACCOUNTS, 0x5000101, list), S_OK);
  ComPtr<IPgList> read;
  api->CreateList(&read);
  ASSERT_EQ(store->Read(PG_STORE_ACCOUNTS, 0x5000101, read), S_OK);
  EXPECT_EQ(read->GetCount(), 1u);
  ASSERT_EQ(store->Read(PG_STORE_ACCOUNTS, 0x5000102, read), S_OK);  // another service word
  EXPECT_EQ(read->GetCount(), 0u);
  ComPtr<IPgData> priority;
  api->CreateData(&priority);
  ASSERT_EQ(store->Read(PG_STORE_PRIORITY, 0x5000101, priority), S_OK);
  EXPECT_EQ(PgGetInt(priority, u"dwServiceTGTPriority", 0), kPgDefaultPriority);
  struct stat st {};
  ASSERT_EQ(stat(config.file("orv/passgate/accounts.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(config.file("orv/passgate").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A redirect answer ends the attempt: the credential is not posted to the new address.
TEST_F(PassgateClient, RedirectIsNotFollowed) {
  ASSERT_EQ(Register(server.url("signon", "")), S_OK);
  Json::Value redirect = PlatformServer::Preset("redirect");
  redirect["location"] = server.url("web", "/sso/login");
  redirect["status"] = 307;
  ASSERT_TRUE(server.Sticky("/sso/login", redirect));
  ASSERT_GE(LoginWithDigest(DefaultDigest(), false), 0);
  ASSERT_TRUE(WaitNotices(1));
  ComPtr<IPgData> d = NoticeData(recorder.got[0]);
  EXPECT_EQ(PgGetInt(d, u"bSSO_Result_bSucceed", 1), 0);
  EXPECT_EQ(PgGetInt(d, u"nSSO_Result_nErrorType", 0), PG_ERR_NETWORK);
  size_t onWeb = 0;
  for (const auto& r : server.Requests("/sso/login")) onWeb += r["port"].asString() == "web";
  EXPECT_EQ(onWeb, 0u);
}

// Hostile sign-on answers end the login as a network failure; hostile data texts and a hostile
// sessions file are refused or skipped. Nothing throws.
TEST_F(PassgateClient, HostileAnswersAndFilesFailCleanly) {
  ASSERT_EQ(Register(server.url("signon", "")), S_OK);
  size_t notices = 0;
  for (const auto& h : testbed::HostileJsonBodies()) {
    SCOPED_TRACE(h.name);
    ASSERT_TRUE(server.Sticky("/sso/login", PlatformServer::Answer(h.body)));
    ASSERT_GE(LoginWithDigest(DefaultDigest(), false), 0);
    ASSERT_TRUE(WaitNotices(++notices));
    ComPtr<IPgData> d = NoticeData(recorder.got.back());
    EXPECT_EQ(PgGetInt(d, u"bSSO_Result_bSucceed", 1), 0);

    ComPtr<IPgData> data = ComPtr<IPgData>::Attach(passgate::NewData());
    EXPECT_EQ(data->LoadFrom(reinterpret_cast<const BYTE*>(h.body.data()), static_cast<UINT>(h.body.size())), E_FAIL);

    config.write("orv/passgate/sessions.json", "{\"7\":" + (h.body.empty() ? std::string("1") : h.body) + "}");
    ComPtr<IPgSession> session;
    ASSERT_EQ(api->OpenSession(handle, key.c_str(), &session), S_OK);
    ComPtr<IPgList> list;
    EXPECT_NO_THROW(session->GetLoggedInElsewhere(&list));
    if (list) EXPECT_EQ(list->GetCount(), 0u);
  }
}
