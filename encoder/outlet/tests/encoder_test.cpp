// The FLV tag cache, the stream header, aggregates, the local copy and the registry.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "encoder/common/ModuleLog.h"
#include "encoder/outlet/Outlets.h"
#include "encoder/outlet/StreamEncoder.h"
#include "encoder/outlet/tests/OutletTestKit.h"
#include "testbed/common/TempDir.h"

using namespace outlettest;

// Array allocations of at least this many bytes fail while it is not 0.
static std::atomic<size_t> g_refuseArraysFrom{0};

void* operator new[](std::size_t n) {
  size_t limit = g_refuseArraysFrom.load();
  if (limit != 0 && n >= limit) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return operator new[](n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

RecordingServer* g_push = nullptr;
RecordingServer* g_pull = nullptr;
int MakePush(IHTTPServer** out) {
  *out = g_push;
  return g_push ? 0 : -1;
}
int MakePull(IHTTPServer** out) {
  *out = g_pull;
  return g_pull ? 0 : -1;
}

struct Stream {
  Bytes bytes;
  std::vector<size_t> tags;  // sizes, the file header first
};

Stream Sample() {
  std::vector<Bytes> parts = {FlvFileHeader(),         ScriptTag(180),           VideoTag(0, 40, true, true),
                              AudioTag(0, 5, true),    VideoTag(0, 3000, true),  AudioTag(0, 300),
                              VideoTag(40, 800, false), AudioTag(23, 300),       VideoTag(80, 9000, false),
                              AudioTag(46, 13),        VideoTag(120, 1, false),  VideoTag(1000, 2000, true),
                              AudioTag(1000, 400)};
  Stream s;
  for (auto& p : parts) {
    Append(&s.bytes, p);
    s.tags.push_back(p.size());
  }
  return s;
}

CStreamSetting Setting(int headerNumber, int packageSize, bool push, bool pull, const std::string& saveFolder = "") {
  CStreamSetting s;
  s.m_nHeaderNumber = headerNumber;
  s.m_nPackageSize = packageSize;
  s.m_bEnablePush = push;
  s.m_bEnablePull = pull;
  s.m_szPushServerIP = "127.0.0.1";
  s.m_szPullServerIP = "127.0.0.1";
  s.m_nProgramID = 77;
  for (char c : saveFolder) s.m_szSavePath += char16_t(c);
  return s;
}

int Feed(CStreamEncoder& enc, const Bytes& bytes, const std::vector<size_t>& chunks) {
  size_t pos = 0;
  for (size_t n : chunks) {
    int put = -1;
    int ret = enc.Write(int(n), bytes.data() + pos, &put);
    if (ret != 0) return ret;
    EXPECT_EQ(put, int(n));
    pos += n;
  }
  EXPECT_EQ(pos, bytes.size());
  return 0;
}

Bytes Joined(const std::vector<Bytes>& blocks) {
  Bytes all;
  for (auto& b : blocks) Append(&all, b);
  return all;
}

struct Chunking {
  std::string name;
  std::vector<size_t> chunks;
};

std::vector<Chunking> Chunkings(const Stream& s) {
  std::vector<Chunking> list;
  list.push_back({"one chunk per tag", s.tags});
  // FFmpeg writes the file header, the script tag and both sequence headers in one go
  std::vector<size_t> ff = {s.tags[0] + s.tags[1] + s.tags[2] + s.tags[3]};
  ff.insert(ff.end(), s.tags.begin() + 4, s.tags.end());
  list.push_back({"header chunk of four tags", ff});
  list.push_back({"everything at once", {s.bytes.size()}});
  for (size_t c : {1, 2, 3, 7, 11, 13, 14, 15, 16, 4096}) {
    std::vector<size_t> v;
    for (size_t pos = 0; pos < s.bytes.size(); pos += c) v.push_back(std::min(c, s.bytes.size() - pos));
    list.push_back({"fixed chunks of " + std::to_string(c), v});
  }
  std::mt19937 rng(7);
  for (int r = 0; r < 5; ++r) {
    std::vector<size_t> v;
    for (size_t pos = 0; pos < s.bytes.size();) {
      size_t c = std::min<size_t>(1 + rng() % 5000, s.bytes.size() - pos);
      v.push_back(c);
      pos += c;
    }
    list.push_back({"random chunks " + std::to_string(r), v});
  }
  // two chunks split at every place of the header tags and around every tag boundary
  std::vector<size_t> cuts;
  size_t boundary = 0;
  for (size_t t : s.tags) {
    for (int d = -16; d <= 16; ++d)
      if (int64_t(boundary) + d > 0 && boundary + d < s.bytes.size()) cuts.push_back(boundary + d);
    boundary += t;
  }
  for (size_t k = 1; k < s.tags[0] + s.tags[1] + s.tags[2] + s.tags[3]; ++k) cuts.push_back(k);
  for (size_t k : cuts) list.push_back({"split at " + std::to_string(k), {k, s.bytes.size() - k}});
  return list;
}

}  // namespace

// Whatever the chunking: the header call holds exactly the first HeaderNumber tags, the
// data blocks are whole tags within PackageSize (or one larger tag alone), the servers
// get every byte once and in order, and the local copy equals the stream.
TEST(TagCache, ChunkingsGiveWholeTagsHeaderAndAggregates) {
  Stream s = Sample();
  testbed::TempDir dir;
  const int kPackage = 4096;
  size_t headerBytes = s.tags[0] + s.tags[1] + s.tags[2] + s.tags[3];
  for (const Chunking& c : Chunkings(s)) {
    SCOPED_TRACE(c.name);
    RecordingServer push, pull;
    g_push = &push;
    g_pull = &pull;
    std::string folder = dir.dir() + "c/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
      CStreamEncoder enc(Setting(4, kPackage, true, true, folder), nullptr, {&MakePush, &MakePull});
      ASSERT_EQ(enc.Open("mivsp://mivlive_codec_1.flv"), 0);
      ASSERT_EQ(Feed(enc, s.bytes, c.chunks), 0);
      EXPECT_EQ(enc.PacketCount(), s.tags.size());
      EXPECT_EQ(enc.ByteTotal(), s.bytes.size());
      enc.Close();
      EXPECT_TRUE(ReadFile(enc.SaveFileName()) == std::string(s.bytes.begin(), s.bytes.end()));
    }
    EXPECT_TRUE(push.released);
    for (RecordingServer* srv : {&push, &pull}) {
      ASSERT_EQ(srv->headers.size(), 1u);
      EXPECT_TRUE(srv->headers[0] == Bytes(s.bytes.begin(), s.bytes.begin() + headerBytes));
      EXPECT_TRUE(Joined(srv->data) == Bytes(s.bytes.begin() + headerBytes, s.bytes.end()));
      for (auto& block : srv->data) {
        bool ok = false;
        auto sizes = SplitTags(block, &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(block.size() <= size_t(kPackage) || sizes.size() == 1) << block.size();
      }
    }
    EXPECT_EQ(push.kind, FLOWPIPE_KIND_PUSH);
    EXPECT_EQ(pull.kind, FLOWPIPE_KIND_PULL);
    EXPECT_EQ(push.programId, 77u);
  }
}

// PackageSize 65,536: three packets of 30,000 bytes make an aggregate of 60,000 and start
// a new one; a packet larger than PackageSize flushes the aggregate and goes alone.
TEST(TagCache, AggregatesOfPackageSize) {
  RecordingServer push;
  g_push = &push;
  g_pull = nullptr;
  CStreamEncoder enc(Setting(4, 65536, true, false), nullptr, {&MakePush, &MakePull});
  enc.Open("x");
  Stream s = Sample();
  size_t headerBytes = s.tags[0] + s.tags[1] + s.tags[2] + s.tags[3];
  Feed(enc, Bytes(s.bytes.begin(), s.bytes.begin() + headerBytes), {s.tags[0], s.tags[1], s.tags[2], s.tags[3]});
  ASSERT_EQ(push.headers.size(), 1u);
  EXPECT_TRUE(push.data.empty());
  Bytes a = VideoTag(40, 30000 - 15, false), b = AudioTag(41, 30000 - 15), c = VideoTag(80, 30000 - 15, false);
  Bytes big = VideoTag(120, 70000, true), d = AudioTag(121, 100);
  for (auto* t : {&a, &b, &c}) enc.Write(int(t->size()), t->data(), nullptr);
  ASSERT_EQ(push.data.size(), 1u);
  EXPECT_EQ(push.data[0].size(), 60000u);
  enc.Write(int(big.size()), big.data(), nullptr);
  ASSERT_EQ(push.data.size(), 3u);
  EXPECT_TRUE(push.data[1] == c);
  EXPECT_TRUE(push.data[2] == big);
  enc.Write(int(d.size()), d.data(), nullptr);
  EXPECT_EQ(push.data.size(), 3u);
  // what is left in the aggregate goes out when the stream closes
  enc.Close();
  ASSERT_EQ(push.data.size(), 4u);
  EXPECT_TRUE(push.data[3] == d);
}

// A last tag that never became whole is not sent and not written: the copy and the
// stream end on a whole tag, and the log says so.
TEST(TagCache, CloseSendsTheRestAndDropsAnIncompleteTag) {
  testbed::TempDir dir;
  dir.write("dolog.txt", "");
  CModuleLog log("Outlets.log", dir.dir(), CModuleLog::kDefaultLimit);
  RecordingServer push;
  g_push = &push;
  Stream s = Sample();
  CStreamEncoder enc(Setting(2, 1 << 20, true, false, dir.dir()), &log, {&MakePush, &MakePull});
  enc.Open("x");
  Bytes cut = s.bytes;
  cut.resize(cut.size() - 20);
  Feed(enc, cut, {cut.size()});
  EXPECT_EQ(enc.Close(), 0);
  Bytes whole(s.bytes.begin(), s.bytes.end() - long(s.tags.back()));
  EXPECT_TRUE(ReadFile(enc.SaveFileName()) == std::string(whole.begin(), whole.end()));
  Bytes sent = push.headers.at(0);
  Append(&sent, Joined(push.data));
  EXPECT_TRUE(sent == whole);
  log.Close();
  EXPECT_NE(dir.read("Outlets.log").find("bytes of an incomplete last tag dropped"), std::string::npos);
}

// A header shorter than HeaderNumber (a very short stream) still reaches the servers.
TEST(TagCache, ShortStreamSendsItsHeaderAtClose) {
  RecordingServer push;
  g_push = &push;
  CStreamEncoder enc(Setting(20, 65536, true, false), nullptr, {&MakePush, &MakePull});
  enc.Open("x");
  Stream s = Sample();
  Feed(enc, s.bytes, s.tags);
  EXPECT_TRUE(push.headers.empty());
  enc.Close();
  ASSERT_EQ(push.headers.size(), 1u);
  EXPECT_TRUE(push.headers[0] == s.bytes);
}

TEST(TagCache, OverflowRefusesTheChunk) {
  RecordingServer push;
  g_push = &push;
  CStreamEncoder enc(Setting(4, 65536, true, false), nullptr, {&MakePush, &MakePull});
  enc.Open("x");
  // one tag that announces more than the cache holds, written in pieces
  Bytes head = {9, 0x5B, 0x8D, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x17, 1};  // 6,000,000 bytes of data
  Bytes piece(1 << 20, 0);
  int put = -1;
  EXPECT_EQ(enc.Write(int(head.size()), head.data(), &put), -3);
  EXPECT_EQ(put, 0);
  // a chunk larger than the cache
  Bytes huge(CStreamEncoder::kCacheSize + 1, 0);
  huge[0] = 8;
  EXPECT_EQ(enc.Write(int(huge.size()), huge.data(), &put), -3);
  EXPECT_EQ(put, 0);
  // the stream goes on afterwards
  Stream s = Sample();
  EXPECT_EQ(Feed(enc, s.bytes, s.tags), 0);
}

// Without servers the packets only go to the local copy; neither packets nor bytes are counted.
TEST(TagCache, SaveFileOnly) {
  testbed::TempDir dir;
  CStreamEncoder enc(Setting(4, 65536, false, false, dir.dir()), nullptr, {&MakePush, &MakePull});
  enc.Open("x");
  Stream s = Sample();
  Feed(enc, s.bytes, s.tags);
  EXPECT_EQ(enc.PacketCount(), 0u);
  EXPECT_EQ(enc.ByteTotal(), 0u);
  double speed = -5;
  EXPECT_EQ(enc.GetUploadSpeed(&speed), 0);
  EXPECT_EQ(speed, -5);
  std::string name = enc.SaveFileName();
  enc.Close();
  EXPECT_TRUE(ReadFile(name) == std::string(s.bytes.begin(), s.bytes.end()));
  // "<folder>YYYY-MM-DD-hh-mm-ss.flv"
  std::string base = name.substr(dir.dir().size());
  EXPECT_EQ(base.size(), 23u) << base;
  EXPECT_EQ(base.substr(19), ".flv");
}

// Two streams opened in the same second never overwrite each other's copy.
TEST(TagCache, SecondCopyInTheSameSecondGetsItsOwnFile) {
  testbed::TempDir dir;
  CStreamEncoder a(Setting(4, 65536, false, false, dir.dir()), nullptr, {&MakePush, &MakePull});
  CStreamEncoder b(Setting(4, 65536, false, false, dir.dir()), nullptr, {&MakePush, &MakePull});
  a.Open("x");
  b.Open("x");
  EXPECT_FALSE(a.SaveFileName().empty());
  EXPECT_FALSE(b.SaveFileName().empty());
  EXPECT_NE(a.SaveFileName(), b.SaveFileName());
}

// The muxer's trailer goes back to patch the header: the local copy is patched in place,
// the servers are not touched, and later data is appended at the end again.
TEST(TagCache, SeekBackPatchesTheLocalCopy) {
  testbed::TempDir dir;
  RecordingServer push;
  g_push = &push;
  CStreamEncoder enc(Setting(4, 1 << 20, true, false, dir.dir()), nullptr, {&MakePush, &MakePull});
  enc.Open("x");
  Stream s = Sample();
  Feed(enc, s.bytes, s.tags);
  int64_t result = 99;
  enc.Seek(30, SEEK_SET, &result);
  EXPECT_EQ(result, 0);
  Bytes patch = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  int put = 0;
  EXPECT_EQ(enc.Write(int(patch.size()), patch.data(), &put), 0);
  EXPECT_EQ(put, 9);
  enc.Seek(int64_t(s.bytes.size()), SEEK_SET, &result);
  Bytes more = AudioTag(2000, 50);
  enc.Write(int(more.size()), more.data(), &put);
  enc.Seek(0, 0x10000, &result);
  EXPECT_EQ(result, -1);
  enc.Close();
  Bytes want = s.bytes;
  std::copy(patch.begin(), patch.end(), want.begin() + 30);
  Append(&want, more);
  EXPECT_TRUE(ReadFile(enc.SaveFileName()) == std::string(want.begin(), want.end()));
  Bytes sent = push.headers.at(0);
  Append(&sent, Joined(push.data));
  Bytes original = s.bytes;
  Append(&original, more);
  EXPECT_TRUE(sent == original);
}

// A server whose start fails is logged; the stream goes on and still hands it packets.
TEST(TagCache, ServerInitFailureIsLoggedAndTheStreamGoesOn) {
  testbed::TempDir dir;
  dir.write("dolog.txt", "");
  CModuleLog log("Outlets.log", dir.dir(), CModuleLog::kDefaultLimit);
  RecordingServer push, pull;
  push.initResult = FLOWPIPE_E_CONNECT;
  pull.initResult = FLOWPIPE_E_ADDRESS;
  push.dataResult = FLOWPIPE_E_LOST;
  g_push = &push;
  g_pull = &pull;
  CStreamEncoder enc(Setting(4, 1000, true, true), &log, {&MakePush, &MakePull});
  enc.Open("x");
  Stream s = Sample();
  Feed(enc, s.bytes, s.tags);
  enc.Close();
  EXPECT_FALSE(push.data.empty());
  log.Close();
  std::string text = dir.read("Outlets.log");
  EXPECT_NE(text.find("Http Push Server Init Failed: nRet = -3"), std::string::npos);
  EXPECT_NE(text.find("Http Pull Server Init Failed: nRet = -5"), std::string::npos);
  // the push server's state is logged once, not for every aggregate
  size_t first = text.find("Push SendData Failed: nRet = -6");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("Push SendData Failed", first + 1), std::string::npos);
  double speed = 0;
  enc.GetUploadSpeed(&speed);
  EXPECT_EQ(speed, 12.5);
}

TEST(TagCache, SetSavePathReplacesOnlyWithANonEmptyFolder) {
  testbed::TempDir dir;
  CStreamEncoder enc(Setting(4, 65536, false, false), nullptr, {&MakePush, &MakePull});
  enc.SetSavePath(u"");
  enc.Open("x");
  EXPECT_TRUE(enc.SaveFileName().empty());
  std::u16string folder;
  for (char c : dir.path()) folder += char16_t(c);  // without the trailing separator
  enc.SetSavePath(folder.c_str());
  enc.Open("x");
  EXPECT_EQ(enc.SaveFileName().rfind(dir.dir(), 0), 0u) << enc.SaveFileName();
}

TEST(Registry, CreateGetDestroy) {
  COutlets reg;
  int h1 = 0, h2 = 0, h3 = -7;
  ASSERT_EQ(reg.CreateStream(OUTLET_STREAM_ENCODER, &h1), 0);
  ASSERT_EQ(reg.CreateStream(OUTLET_STREAM_DECODER, &h2), 0);
  EXPECT_EQ(h1, 1);
  EXPECT_EQ(h2, 2);
  EXPECT_EQ(reg.CreateStream(5, &h3), E_OUTOFMEMORY);
  EXPECT_EQ(h3, -7);
  IOutlet* s = nullptr;
  EXPECT_EQ(reg.GetStream(h1, &s), 0);
  EXPECT_NE(dynamic_cast<CStreamEncoder*>(s), nullptr);
  reg.GetStream(h2, &s);
  EXPECT_EQ(s->IsNetStream(), 0);
  IOutlet* unchanged = reinterpret_cast<IOutlet*>(0x1);
  EXPECT_EQ(reg.GetStream(99, &unchanged), 0);
  EXPECT_EQ(unchanged, reinterpret_cast<IOutlet*>(0x1));
  EXPECT_EQ(reg.DestroyStream(h1), 0);
  s = nullptr;
  reg.GetStream(h1, &s);
  EXPECT_EQ(s, nullptr);
  int h4 = 0;
  reg.CreateStream(OUTLET_STREAM_ENCODER, &h4);
  EXPECT_EQ(h4, 3);
}

// A stream whose buffers cannot be allocated is refused with E_OUTOFMEMORY and takes no handle.
TEST(Registry, FailedAllocationIsOutOfMemory) {
  COutlets reg;
  int h = -7;
  g_refuseArraysFrom = CStreamEncoder::kHeaderSize;
  int ret = reg.CreateStream(OUTLET_STREAM_ENCODER, &h);
  g_refuseArraysFrom = 0;
  EXPECT_EQ(ret, E_OUTOFMEMORY);
  EXPECT_EQ(h, -7);
  ASSERT_EQ(reg.CreateStream(OUTLET_STREAM_ENCODER, &h), 0);
  EXPECT_EQ(h, 1);
}
