// The writing stream against real peers: a local copy checked by ffprobe, a push to an
// ffmpeg HTTP receiver, pull clients, and push receivers that refuse or vanish.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "encoder/common/ModuleLog.h"
#include "encoder/outlet/StreamEncoder.h"
#include "encoder/outlet/tests/OutletTestKit.h"
#include "platform/win/module.h"
#include "testbed/common/Ports.h"
#include "testbed/common/TempDir.h"

using namespace outlettest;

namespace {

RecordingServer* g_fake = nullptr;
int MakeFake(IHTTPServer** out) {
  *out = g_fake;
  return 0;
}

CStreamSetting Setting(const std::string& saveFolder) {
  CStreamSetting s;
  s.m_nHeaderNumber = 4;
  s.m_nPackageSize = 8192;  // about a quarter second of this stream
  s.m_szPushServerIP = "127.0.0.1";
  s.m_szPullServerIP = "127.0.0.1";
  s.m_nProgramID = 77;
  for (char c : saveFolder) s.m_szSavePath += char16_t(c);
  return s;
}

std::string Probe(const std::vector<std::string>& extra, const std::string& input) {
  std::vector<std::string> args = {"ffprobe", "-v", "error"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(input);
  return Run(args, 60000);
}

int CountVideoFrames(const std::string& file) {
  std::string out = Probe({"-select_streams", "v", "-count_packets", "-show_entries", "stream=nb_read_packets",
                           "-of", "csv=p=0"},
                          file);
  return atoi(out.c_str());
}

std::string Codecs(const std::string& input, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = extra;
  for (auto a : {"-show_entries", "stream=codec_name", "-of", "csv=p=0"}) args.push_back(a);
  std::string out = Probe(args, input);
  std::string codecs;
  for (char c : out)
    if (c != '\r') codecs += c == '\n' ? ' ' : c;
  return codecs;
}

// An ffmpeg HTTP receiver on a free port that copies what it gets into out.flv, and the
// push setting that reaches it.
struct PushReceiver {
  explicit PushReceiver(testbed::TempDir& dir) : out(dir.file("out.flv")), port(uint16_t(testbed::ClosedPort())) {
    rx = Spawn({"ffmpeg", "-nostdin", "-v", "error", "-listen", "1", "-i",
                "http://127.0.0.1:" + std::to_string(port) + "/live", "-c", "copy", "-y", out},
               dir.file("rx.out"), dir.file("rx.err"));
    set = Setting("");
    set.m_bEnablePush = 1;
    set.m_nPushServerPort = port;
  }
  bool Listening() const { return rx.pid > 0 && WaitListening(port, 15000); }
  std::string out;
  uint16_t port;
  Child rx;
  CStreamSetting set;
};

class Fixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new testbed::TempDir();
    s_flv = MakeFlvFixture(s_dir->path(), 4.0);
  }
  static void TearDownTestSuite() { delete s_dir; }
  void SetUp() override { ASSERT_FALSE(s_flv.empty()) << "ffmpeg made no fixture"; }

  static testbed::TempDir* s_dir;
  static std::string s_flv;
};
testbed::TempDir* Fixture::s_dir = nullptr;
std::string Fixture::s_flv;

using LiveStream = Fixture;

// The local copy of a live stream probes as H.264 and AAC and holds exactly the tags that
// went to the servers, which are the muxer's bytes.
TEST_F(LiveStream, LocalCopyHoldsTheTagsThatWereSent) {
  testbed::TempDir dir;
  RecordingServer fake;
  g_fake = &fake;
  CStreamSetting set = Setting(dir.dir());
  set.m_bEnablePush = 1;
  Bytes muxed;
  std::string copy;
  {
    CStreamEncoder enc(set, nullptr, {&MakeFake, &MakeFake});
    ASSERT_EQ(enc.Open("mivsp://mivlive_codec_1.flv"), 0);
    ASSERT_TRUE(MuxInto(s_flv, &enc, false, [&](const uint8_t* p, int n) { muxed.insert(muxed.end(), p, p + n); }));
    enc.Close();
    copy = enc.SaveFileName();
  }
  std::string bytes = ReadFile(copy);
  EXPECT_TRUE(bytes == std::string(muxed.begin(), muxed.end()));
  Bytes sent = fake.headers.at(0);
  for (auto& d : fake.data) Append(&sent, d);
  EXPECT_TRUE(sent == muxed);
  bool whole = false;
  auto tags = SplitTags(sent, &whole);
  EXPECT_TRUE(whole);
  EXPECT_EQ(Codecs(copy), "h264 aac ");
  EXPECT_EQ(CountVideoFrames(copy), CountVideoFrames(s_flv));
}

// A real HTTP receiver gets the pushed stream; it probes and decodes cleanly with the
// frames that were sent, and the upload speed is above 0 while pushing.
TEST_F(LiveStream, PushToAnFfmpegReceiver) {
  testbed::TempDir dir;
  PushReceiver push(dir);
  ASSERT_TRUE(push.Listening());
  push.set.m_nPackageSize = 65536;  // the last aggregate holds more than a second of this stream
  double maxSpeed = 0;
  {
    CStreamEncoder enc(push.set, nullptr);
    ASSERT_EQ(enc.Open("mivsp://mivlive_codec_1.flv"), 0);
    ASSERT_TRUE(MuxInto(s_flv, &enc, true, nullptr, [&](double t) {
      double v = 0;
      if (t > 1.5 && enc.GetUploadSpeed(&v) == 0) maxSpeed = std::max(maxSpeed, v);
    }));
    enc.Close();
  }
  int code = -1;
  ASSERT_TRUE(WaitChild(push.rx, 20000, &code)) << ReadFile(dir.file("rx.err"));
  EXPECT_EQ(code, 0) << ReadFile(dir.file("rx.err"));
  EXPECT_GT(maxSpeed, 0.0);
  EXPECT_EQ(Codecs(push.out), "h264 aac ");
  int sent = CountVideoFrames(s_flv), got = CountVideoFrames(push.out);
  EXPECT_NEAR(got, sent, sent * 0.03 + 1);
  std::string err;
  outlettest::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", push.out, "-f", "null", "-"}, 60000, &code, &err);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err, "");
}

// The upload speed polled once a second, as the chat window shows it (whole KB/s), follows
// what an ffmpeg receiver gets while the stream runs with the shipped aggregate size (one
// aggregate every one to two seconds here): never 0 while data flows, never double; once the
// data ends it falls to 0.
TEST_F(LiveStream, UploadSpeedFollowsWhatTheReceiverGets) {
  testbed::TempDir dir;
  const double seconds = 12.0;
  std::string flv = MakeFlvFixture(dir.path(), seconds);
  ASSERT_FALSE(flv.empty());
  PushReceiver push(dir);
  ASSERT_TRUE(push.Listening());
  push.set.m_nPackageSize = CStreamSetting::kDefaultPackageSize;
  auto shown = [](IOutlet& enc) {
    double v = 0;
    return enc.GetUploadSpeed(&v) == 0 && v > 0 ? int(v) : 0;
  };
  std::vector<std::pair<double, int>> running;  // (seconds since the start, KB/s shown)
  int idle = -1;
  {
    CStreamEncoder enc(push.set, nullptr);
    ASSERT_EQ(enc.Open("mivsp://mivlive_codec_1.flv"), 0);
    std::atomic<bool> muxed{false};
    bool ok = false;
    auto start = std::chrono::steady_clock::now();
    std::thread mux([&] {
      ok = MuxInto(flv, &enc, true);
      muxed = true;
    });
    for (int i = 1; !muxed; ++i) {
      std::this_thread::sleep_until(start + std::chrono::seconds(i));
      double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!muxed && t >= 3.0 && t <= seconds - 1.0) running.emplace_back(t, shown(enc));
    }
    mux.join();
    EXPECT_TRUE(ok);
    for (int i = 0; i < 80 && (idle = shown(enc)) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    enc.Close();
  }
  int code = -1;
  ASSERT_TRUE(WaitChild(push.rx, 20000, &code)) << ReadFile(dir.file("rx.err"));
  EXPECT_EQ(code, 0) << ReadFile(dir.file("rx.err"));
  const double rate = double(ReadFile(push.out).size()) / 1024.0 / seconds;  // KB/s the receiver got
  ASSERT_GT(rate, 10.0);
  std::string samples;
  for (auto& [t, v] : running) {
    char one[32];
    snprintf(one, sizeof one, " %.1fs:%d", t, v);
    samples += one;
  }
  EXPECT_GE(running.size(), 6u) << samples;
  for (auto& [t, v] : running) {
    EXPECT_GT(v, 0) << "at " << t << " s; receiver " << rate << " KB/s; shown" << samples;
    EXPECT_NEAR(v, rate, rate * 0.35) << "at " << t << " s; shown" << samples;
  }
  EXPECT_EQ(idle, 0) << "the speed stays up after the data ended";
}

// Two clients at once read H.264 and AAC; a client that comes late starts at a key frame.
TEST_F(LiveStream, PullByRealClients) {
  testbed::TempDir dir;
  CStreamSetting set = Setting("");
  set.m_bEnablePull = 1;
  set.m_nPullServerPort = 0;  // any free port
  CStreamEncoder enc(set, nullptr);
  ASSERT_EQ(enc.Open("mivsp://mivlive_codec_1.flv"), 0);
  ASSERT_NE(enc.PullPort(), 0);
  std::string url = "http://127.0.0.1:" + std::to_string(enc.PullPort()) + "/live/77";
  std::atomic<double> now{0};
  std::atomic<bool> muxed{false}, lateIn{false};
  std::thread mux([&] {
    // The stream holds at 2 s until the late client is connected (a busy machine may start it
    // after the whole fixture would have gone by).
    EXPECT_TRUE(MuxInto(s_flv, &enc, true, nullptr, [&](double t) {
      now = t;
      for (int i = 0; t >= 2.0 && !lateIn && i < 6000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }));
    muxed = true;
  });
  std::vector<std::string> quick = {"-probesize", "100000", "-analyzeduration", "1000000"};
  std::vector<Child> early;
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> args = {"ffprobe", "-v", "error"};
    args.insert(args.end(), quick.begin(), quick.end());
    for (auto a : {"-show_entries", "stream=codec_name", "-of", "csv=p=0"}) args.push_back(a);
    args.push_back(url);
    early.push_back(Spawn(args, dir.file("early" + std::to_string(i)), dir.file("early.err" + std::to_string(i))));
  }
  while (now < 1.6 && !muxed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Child late = Spawn({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=flags,pts_time",
                      "-read_intervals", "%+#1", "-of", "csv=p=0", url},
                     dir.file("late"), dir.file("late.err"));
  for (int i = 0; i < 6000 && late.pid > 0 && !testbed::ProcessConnectedTo(late.pid, enc.PullPort()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  lateIn = true;
  for (int i = 0; i < 2; ++i) {
    int code = -1;
    EXPECT_TRUE(WaitChild(early[i], 60000, &code));
    std::string codecs = ReadFile(early[i].out);
    EXPECT_NE(codecs.find("h264"), std::string::npos) << codecs << ReadFile(early[i].err);
    EXPECT_NE(codecs.find("aac"), std::string::npos) << codecs;
  }
  int code = -1;
  EXPECT_TRUE(WaitChild(late, 60000, &code));
  std::string first = ReadFile(late.out);  // "pts_time,flags"
  EXPECT_NE(first.find(",K"), std::string::npos) << first << ReadFile(late.err);
  EXPECT_GT(atof(first.c_str()), 1.0) << first;  // it did not start from the beginning
  mux.join();
  enc.Close();
}

// A push address where nothing listens: the start fails with its code and log line, the
// stream goes on, and the local copy is complete.
TEST_F(LiveStream, PushRefusedKeepsTheLocalCopy) {
  testbed::TempDir dir;
  dir.write("dolog.txt", "");
  CModuleLog log("Outlets.log", dir.dir(), CModuleLog::kDefaultLimit);
  CStreamSetting set = Setting(dir.dir());
  set.m_bEnablePush = 1;
  set.m_nPushServerPort = testbed::ClosedPort();
  Bytes muxed;
  std::string copy;
  {
    CStreamEncoder enc(set, &log);
    ASSERT_EQ(enc.Open("mivsp://mivlive_codec_1.flv"), 0);
    ASSERT_TRUE(MuxInto(s_flv, &enc, false, [&](const uint8_t* p, int n) { muxed.insert(muxed.end(), p, p + n); }));
    enc.Close();
    copy = enc.SaveFileName();
  }
  log.Close();
  EXPECT_TRUE(ReadFile(copy) == std::string(muxed.begin(), muxed.end()));
  std::string text = dir.read("Outlets.log");
  EXPECT_NE(text.find("Http Push Server Init Failed: nRet = -3"), std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(text.find("Push SendData Failed: nRet = -6"), std::string::npos);
}

// Body of a chunked HTTP request (after the head), as far as it is whole.
std::vector<Bytes> Dechunk(const std::string& body) {
  std::vector<Bytes> chunks;
  size_t pos = 0;
  for (;;) {
    size_t eol = body.find("\r\n", pos);
    if (eol == std::string::npos) break;
    size_t n = strtoul(body.substr(pos, eol - pos).c_str(), nullptr, 16);
    if (n == 0 || eol + 2 + n + 2 > body.size()) break;
    chunks.emplace_back(body.begin() + long(eol + 2), body.begin() + long(eol + 2 + n));
    pos = eol + 2 + n + 2;
  }
  return chunks;
}

// A receiver that takes part of the stream and vanishes: the loss is logged with its code,
// the push reconnects (header again, then data from a key frame), and the copy is complete.
TEST_F(LiveStream, PushReceiverVanishesMidStream) {
  testbed::TempDir dir;
  dir.write("dolog.txt", "");
  CModuleLog log("Outlets.log", dir.dir(), CModuleLog::kDefaultLimit);
  uint16_t listenPort = 0;
  int ls = testbed::ListenLoopback(4, &listenPort);
  ASSERT_GE(ls, 0);
  std::string first, second;
  std::thread rx([&] {
    auto take = [&](std::string* into, size_t limit) {
      pollfd p{ls, POLLIN, 0};
      if (poll(&p, 1, 15000) <= 0) return;
      int fd = accept(ls, nullptr, nullptr);
      char buf[4096];
      while (into->size() < limit) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 5000) <= 0) break;
        ssize_t r = recv(fd, buf, sizeof(buf), 0);
        if (r <= 0) break;
        into->append(buf, size_t(r));
      }
      struct linger lg{1, 0};  // reset, as a receiver that crashed
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
      close(fd);
    };
    take(&first, 30000);
    take(&second, 20000);
  });
  CStreamSetting set = Setting(dir.dir());
  set.m_bEnablePush = 1;
  set.m_nPushServerPort = listenPort;
  Bytes muxed;
  std::string copy;
  {
    CStreamEncoder enc(set, &log);
    ASSERT_EQ(enc.Open("mivsp://mivlive_codec_1.flv"), 0);
    ASSERT_TRUE(MuxInto(s_flv, &enc, true, [&](const uint8_t* p, int n) { muxed.insert(muxed.end(), p, p + n); }));
    enc.Close();
    copy = enc.SaveFileName();
  }
  rx.join();
  close(ls);
  log.Close();
  EXPECT_TRUE(ReadFile(copy) == std::string(muxed.begin(), muxed.end()));
  EXPECT_EQ(first.rfind("POST /live/77 HTTP/1.1\r\n", 0), 0u) << first.substr(0, 200);
  EXPECT_NE(first.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  std::string text = dir.read("Outlets.log");
  EXPECT_NE(text.find("Push SendData Failed: nRet = -6"), std::string::npos);
  EXPECT_NE(text.find("Push SendData Resumed"), std::string::npos);
  // the second connection starts with the stream header, then a key frame
  size_t body = second.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos) << "no reconnect";
  auto chunks = Dechunk(second.substr(body + 4));
  ASSERT_GE(chunks.size(), 2u);
  EXPECT_EQ(std::string(chunks[0].begin(), chunks[0].begin() + 3), "FLV");
  bool whole = false;
  EXPECT_EQ(SplitTags(chunks[0], &whole).size(), 4u);
  ASSERT_GE(chunks[1].size(), 13u);
  EXPECT_EQ(chunks[1][0], 9);
  EXPECT_EQ(chunks[1][11], 0x17);
}

// The library as the codec loads it: from its own folder, with the settings file and the
// log beside it; the local copy lands in "\CURRENT_PATH\" (the library's folder).
TEST_F(LiveStream, LibraryFromItsOwnFolder) {
  testbed::TempDir dir;
  std::string bin = getenv("ORV_BIN_DIR") ? getenv("ORV_BIN_DIR") : "";
  ASSERT_FALSE(bin.empty());
  for (const char* lib : {"libOutlet.so", "libFlowpipe.so"})
    std::filesystem::copy_file(bin + "/" + lib, dir.file(lib));
  dir.write("MivLiveCodec.ini",
            "[Root]\nSavePath=\\CURRENT_PATH\\\nProgramID=5\n[Stream]\nHeaderNumber=4\nPackageSize=8192\n");
  dir.write("dolog.txt", "");
  void* module = platform::LoadLibraryAbs(dir.file("libOutlet.so"));
  ASSERT_NE(module, nullptr);
  auto create = reinterpret_cast<PFN_CreateOutlets>(platform::GetProcAddress(module, "CreateOutlets"));
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create(nullptr), -1);
  IOutlets* outlets = nullptr;
  ASSERT_EQ(create(&outlets), 0);
  int handle = 0;
  ASSERT_EQ(outlets->CreateStream(OUTLET_STREAM_ENCODER, &handle), 0);
  IOutlet* stream = nullptr;
  outlets->GetStream(handle, &stream);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->Open("mivsp://mivlive_codec_1.flv"), 0);
  Bytes muxed;
  ASSERT_TRUE(MuxInto(s_flv, stream, false, [&](const uint8_t* p, int n) { muxed.insert(muxed.end(), p, p + n); }));
  stream->Close();
  outlets->DestroyStream(handle);
  platform::FreeLibrary(module);
  std::string copy;
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().extension() == ".flv") copy = e.path().string();
  ASSERT_FALSE(copy.empty());
  EXPECT_TRUE(ReadFile(copy) == std::string(muxed.begin(), muxed.end()));
  EXPECT_NE(dir.read("Outlets.log").find("CStreamEncoder::Open: mivsp://mivlive_codec_1.flv"), std::string::npos);
}

}  // namespace
