#include "app/core/AppHelpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/win/module.h"
#include "platform/win/text.h"
#include "testbed/common/Ports.h"
#include "testbed/common/TempDir.h"

namespace {

std::u16string W(const std::string& s) { return platform::Utf8ToUtf16(s); }

}  // namespace

TEST(AppVersion, FromTheVersionNote) {
  std::u16string probe = W(platform::GetProgramFolder() + "app_core_version_probe");
  WORD a = 9, b = 9, c = 9, d = 9;
  ASSERT_TRUE(GetFileVersion(probe.c_str(), &a, &b, &c, &d));
  EXPECT_EQ(std::vector<WORD>({a, b, c, d}), std::vector<WORD>({2, 1, 5, 37}));
  CKrStringW version, build;
  ASSERT_TRUE(GetFileVersionStrings(probe.c_str(), version, build));
  EXPECT_EQ(version, u"2.1.5");
  EXPECT_EQ(build, u"37");
  EXPECT_EQ(version + u"." + build, u"2.1.5.37");  // the text of reports and the authorisation request

  // The real program carries its note too.
  std::u16string program = W(std::string(std::getenv("ORV_BIN_DIR")) + "/OrvLive");
  EXPECT_TRUE(GetFileVersionStrings(program.c_str(), version, build));

  // No note, no file: FALSE and zeros.
  for (std::u16string path : {std::u16string(u"/bin/true"), W(platform::GetProgramFolder() + "missing")}) {
    a = b = c = d = 9;
    EXPECT_FALSE(GetFileVersion(path.c_str(), &a, &b, &c, &d));
    EXPECT_EQ(a + b + c + d, 0);
    EXPECT_FALSE(GetFileVersionStrings(path.c_str(), version, build));
    EXPECT_EQ(version, u"0.0.0");
    EXPECT_EQ(build, u"0");
  }
  EXPECT_FALSE(GetFileVersion(nullptr, nullptr, nullptr, nullptr, nullptr));
  // The test program's folder has no OrvLive.
  EXPECT_FALSE(GetAppVersion(version, build));
}

TEST(AppDirectory, NeedsRoomForTheTerminator) {
  std::u16string folder = W(platform::GetProgramFolder());
  ASSERT_GT(folder.size(), 10u);
  ASSERT_EQ(folder.back(), u'/');
  for (unsigned count : {10u, static_cast<unsigned>(folder.size())}) {
    std::vector<WCHAR> buf(folder.size() + 8, u'#');
    EXPECT_FALSE(GetAppDirectory(buf.data(), count)) << count;
    for (WCHAR ch : buf) ASSERT_EQ(ch, u'#');  // untouched, also past count
    EXPECT_EQ(GetExeDirectory(buf.data(), static_cast<int>(count) - 1), 0);
    for (WCHAR ch : buf) ASSERT_EQ(ch, u'#');
  }
  std::vector<WCHAR> buf(folder.size() + 1, u'#');
  ASSERT_TRUE(GetAppDirectory(buf.data(), static_cast<unsigned>(buf.size())));
  EXPECT_EQ(std::u16string(buf.data()), folder);
  ASSERT_EQ(GetExeDirectory(buf.data(), static_cast<int>(folder.size())), 1);  // one unit shorter
  EXPECT_EQ(std::u16string(buf.data()), folder.substr(0, folder.size() - 1));
  EXPECT_FALSE(GetAppDirectory(nullptr, 512));
  EXPECT_EQ(GetExeDirectory(nullptr, 512), 0);
}

TEST(Sockets, CloseSocketSafe) {
  SOCKET s = platform::net::CreateTcpSocket();
  ASSERT_NE(s, INVALID_SOCKET);
  int fd = static_cast<int>(s);
  CloseSocketSafe(&s);
  EXPECT_EQ(s, INVALID_SOCKET);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // really closed
  CloseSocketSafe(&s);                // invalid: nothing happens
  EXPECT_EQ(s, INVALID_SOCKET);
  CloseSocketSafe(nullptr);
}

TEST(Sockets, ConnectWithTheCallersAttempts) {
  uint16_t port = 0;
  int listener = testbed::ListenLoopback(4, &port);
  ASSERT_GE(listener, 0);
  SOCKET s = INVALID_SOCKET;
  ASSERT_EQ(ConnectWithTimeout(&s, htonl(INADDR_LOOPBACK), port, 2), 0);
  EXPECT_NE(s, INVALID_SOCKET);
  CloseSocketSafe(&s);
  close(listener);
  s = INVALID_SOCKET;
  EXPECT_EQ(ConnectWithTimeout(&s, htonl(INADDR_LOOPBACK), static_cast<WORD>(testbed::ClosedPort()), 2), 1);
  EXPECT_EQ(s, INVALID_SOCKET);
}

namespace {

struct RecordingOpener : IWebOpener {
  bool OpenUrl(const std::string& url) override {
    urls.push_back(url);
    return answer;
  }
  std::vector<std::string> urls;
  bool answer = true;
};

}  // namespace

TEST(OpenWebPage, OnlyHttpAndHttpsReachTheOpener) {
  RecordingOpener rec;
  IWebOpener* old = SetWebOpener(&rec);
  struct Case {
    const char16_t* url;
    bool opened;
  } cases[] = {
      {u"http://www.teb.example/boke/upload.html", true},
      {u"HTTPS://live.teb.example/newlive/zhibo.html?progid=7", true},
      {u"https://127.0.0.1:8080/p#frag", true},
      {u"file:///etc/passwd", false},
      {u"javascript:alert(1)", false},
      {u"ftp://host/file", false},
      {u"mailto:a@b", false},
      {u"/usr/bin/xterm", false},
      {u"-e http://x", false},
      {u"http://", false},
      {u"http:///etc/passwd", false},
      {u"http://host/a b", false},
      {u"http://host/\nx", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    rec.urls.clear();
    EXPECT_EQ(OpenWebPage(c.url), c.opened ? TRUE : FALSE) << platform::Utf16ToUtf8(c.url);
    if (c.opened) {
      ASSERT_EQ(rec.urls.size(), 1u);
      EXPECT_EQ(rec.urls[0], platform::Utf16ToUtf8(c.url));
    } else {
      EXPECT_TRUE(rec.urls.empty()) << platform::Utf16ToUtf8(c.url);
    }
  }
  EXPECT_FALSE(OpenWebPage(nullptr));
  rec.answer = false;  // the opener fails: FALSE, and nothing else is tried
  EXPECT_FALSE(OpenWebPage(u"http://host/"));
  EXPECT_EQ(rec.urls.size(), 1u);
  EXPECT_EQ(SetWebOpener(old), &rec);
}

TEST(OpenWebPage, DefaultOpenerStartsXdgOpenWithTheAddressAsOneArgument) {
  testbed::TempDir dir;
  // A stand-in xdg-open that writes each argument on its own line.
  dir.write("xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir.file("args.tmp") +
                            "\"\nmv \"" + dir.file("args.tmp") + "\" \"" + dir.file("args") + "\"\n");
  chmod(dir.file("xdg-open").c_str(), 0755);
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
  ASSERT_EQ(GetWebOpener() != nullptr, true);
  const std::string url = "https://www.teb.example/x?a=1&b=$(touch%20pwned);c='q'";
  BOOL ok = OpenWebPage(W(url).c_str());
  std::string args;
  for (int i = 0; i < 500 && (args = dir.read("args")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_TRUE(ok);
  EXPECT_EQ(args, url + "\n");  // one argument, byte for byte, no shell in between
  struct stat st;
  EXPECT_NE(stat("pwned", &st), 0);

  // Without any xdg-open the page cannot open, and nothing else is started.
  setenv("PATH", dir.file("nothing-here").c_str(), 1);
  EXPECT_FALSE(OpenWebPage(u"http://www.teb.example/"));
  setenv("PATH", oldPath.c_str(), 1);
}
