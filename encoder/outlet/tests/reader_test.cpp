// The reading streams: the TCP reader against a small server, a file that grows, a file
// that is finished, and how the decoder picks its inner stream.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "encoder/common/ModuleLog.h"
#include "encoder/outlet/StreamDecoder.h"
#include "testbed/common/Ports.h"
#include "testbed/common/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Accepts one client, reads its request and answers with type, code and then payload.
class MmsServer {
 public:
  MmsServer(uint8_t type, int32_t code, std::string payload) {
    m_fd = testbed::ListenLoopback(1, &port);
    m_thread = std::thread([this, type, code, payload] {
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return;
      int c = accept(m_fd, nullptr, nullptr);
      char buf[600];
      size_t got = 0;
      auto urlLength = [&buf] {
        uint32_t n;
        memcpy(&n, buf + 2, sizeof n);
        return size_t(n);
      };
      while (got < 6 || got < 6 + urlLength()) {
        ssize_t r = recv(c, buf + got, sizeof(buf) - got, 0);
        if (r <= 0) break;
        got += size_t(r);
      }
      request.assign(buf, got);
      char reply[6] = {char(type), 0};
      memcpy(reply + 2, &code, 4);
      send(c, reply, 6, MSG_NOSIGNAL);
      send(c, payload.data(), payload.size(), MSG_NOSIGNAL);
      close(c);
    });
  }
  ~MmsServer() {
    m_thread.join();
    close(m_fd);
  }
  uint16_t port = 0;
  std::string request;

 private:
  int m_fd = -1;
  std::thread m_thread;
};

TEST(TcpReader, ReplyDecidesTheOpen) {
  testbed::TempDir dir;
  dir.write("dolog.txt", "");
  CModuleLog log("Outlets.log", dir.dir(), CModuleLog::kDefaultLimit);
  struct Case {
    uint8_t type;
    int32_t code;
    int expect;
  } cases[] = {{200, 0, 0}, {200, 5, -1}, {201, 0, -1}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.code));
    std::string url = "mms://host/stream.flv";
    {
      MmsServer server(c.type, c.code, "stream bytes");
      CTCPStream tcp("127.0.0.1", server.port, &log);
      EXPECT_EQ(tcp.IsNetStream(), 1);
      EXPECT_EQ(tcp.Open(url.c_str()), c.expect);
      if (c.expect == 0) {
        char buf[64] = {};
        std::string all;
        int got = 0;
        while (tcp.Read(sizeof(buf), buf, &got) == 0 && got > 0) all.append(buf, size_t(got));
        EXPECT_EQ(all, "stream bytes");
        int64_t size = 0;
        tcp.Seek(0, kSeekSizeQuery, &size);
        EXPECT_EQ(size, INT64_MAX);
      }
      tcp.Close();
    }
  }
  log.Close();
  std::string text = dir.read("Outlets.log");
  EXPECT_NE(text.find("Resp Invalid,Type[200],Code[5]"), std::string::npos);
  EXPECT_NE(text.find("Resp Invalid,Type[201],Code[0]"), std::string::npos);
}

TEST(TcpReader, RequestLayout) {
  MmsServer server(200, 0, "");
  CTCPStream tcp("127.0.0.1", server.port, nullptr);
  std::string url = "rtmp://a/b";
  ASSERT_EQ(tcp.Open(url.c_str()), 0);
  tcp.Close();
  std::string want = std::string("\x64\x06\x0b\0\0\0", 6) + url + std::string(1, '\0');
  // the server thread has stored the request before it replied
  EXPECT_EQ(server.request, want);
}

TEST(TcpReader, FailuresAreMinusOne) {
  testbed::TempDir dir;
  dir.write("dolog.txt", "");
  CModuleLog log("Outlets.log", dir.dir(), CModuleLog::kDefaultLimit);
  CTCPStream tooLong("127.0.0.1", 1, &log);
  EXPECT_EQ(tooLong.Open(std::string(260, 'a').c_str()), -1);
  uint16_t port = 0;
  int fd = testbed::BindLoopback(&port);  // a port where nothing listens
  ASSERT_GE(fd, 0);
  CTCPStream refused("127.0.0.1", port, &log);
  auto t0 = Clock::now();
  EXPECT_EQ(refused.Open("x"), -1);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
  close(fd);
  CTCPStream noServer("", 8000, &log);  // no MMS server configured
  EXPECT_EQ(noServer.Open("x"), -1);
  char buf[8];
  int got = 5;
  EXPECT_EQ(noServer.Read(8, buf, &got), -1);
  EXPECT_EQ(got, 0);
  log.Close();
  // the address is logged as its 32-bit value in network byte order
  uint32_t loopback = htonl(INADDR_LOOPBACK);
  std::string text = dir.read("Outlets.log");
  for (std::string line : {std::string(260, 'a') + " Too Long.",
                           "Connect2Server [" + std::to_string(int(loopback)) + ":" + std::to_string(port) + "] failed,nRet = ",
                           std::string("Connect2Server [-1:8000] failed,nRet = "), std::string("Recv HT Data Failed,nRet = ")})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(FileReader, FollowsAGrowingFile) {
  testbed::TempDir dir;
  std::string path = dir.file("growing.flv");
  dir.write("growing.flv", "0123");
  CFileStream file(nullptr);
  ASSERT_EQ(file.Open(path.c_str()), 0);
  std::thread writer([&] {
    for (const char* part : {"4567", "89"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      std::ofstream(path, std::ios::app) << part;
    }
  });
  char buf[10] = {};
  int got = 0;
  EXPECT_EQ(file.Read(10, buf, &got), 0);
  writer.join();
  EXPECT_EQ(got, 10);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
}

// At the end of a finished file a read returns what there is within a bounded time.
TEST(FileReader, EndOfAFinishedFileEndsTheRead) {
  testbed::TempDir dir;
  dir.write("done.flv", "abc");
  CFileStream file(nullptr, 300);
  ASSERT_EQ(file.Open(dir.file("done.flv").c_str()), 0);
  char buf[16];
  int got = -1;
  auto t0 = Clock::now();
  EXPECT_EQ(file.Read(16, buf, &got), 0);
  EXPECT_EQ(got, 3);
  EXPECT_EQ(file.Read(16, buf, &got), 0);
  EXPECT_EQ(got, 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
  int64_t r = 1;
  file.Seek(1, SEEK_SET, &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(file.Read(2, buf, &got), 0);
  EXPECT_EQ(std::string(buf, 2), "bc");
  file.Seek(0, kSeekSizeQuery, &r);
  EXPECT_EQ(r, INT64_MAX);
}

// Close from another thread ends a waiting read at once.
TEST(FileReader, CloseEndsAWaitingRead) {
  testbed::TempDir dir;
  dir.write("wait.flv", "");
  CFileStream file(nullptr, 60000);
  ASSERT_EQ(file.Open(dir.file("wait.flv").c_str()), 0);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    file.Close();
  });
  char buf[4];
  int got = -1;
  auto t0 = Clock::now();
  file.Read(4, buf, &got);
  closer.join();
  EXPECT_EQ(got, 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
}

TEST(Decoder, ChoosesFileOrNetwork) {
  testbed::TempDir dir;
  dir.write("a.flv", "data");
  CStreamDecoder onFile;
  EXPECT_EQ(onFile.Open(dir.file("a.flv").c_str()), 0);
  EXPECT_NE(dynamic_cast<CFileStream*>(onFile.Inner()), nullptr);
  EXPECT_EQ(onFile.IsNetStream(), 0);
  char buf[4];
  int got = 0;
  EXPECT_EQ(onFile.Write(4, "xxxx", &got), 0);
  EXPECT_EQ(onFile.Read(4, buf, &got), 0);
  EXPECT_EQ(std::string(buf, 4), "data");
  onFile.Close();
  // a folder is not a file: the network reader is asked (and fails without a server)
  CStreamDecoder onFolder;
  EXPECT_EQ(onFolder.Open(dir.path().c_str()), -1);
  EXPECT_NE(dynamic_cast<CTCPStream*>(onFolder.Inner()), nullptr);
  EXPECT_EQ(onFolder.IsNetStream(), 1);
  CStreamDecoder unopened;
  EXPECT_EQ(unopened.Read(4, buf, &got), 0);
  EXPECT_EQ(unopened.Close(), 0);
}

}  // namespace
