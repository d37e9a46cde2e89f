#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "encoder/codec/CircleBuffer.h"

namespace {

constexpr uint32_t kMax = CCirclePkg::kMaxPacket;

std::string Bytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((seed * 131 + i * 7) & 0xFF);
  return s;
}

bool PutString(CCirclePkg& q, const std::string& s) { return q.Put(s.data(), static_cast<uint32_t>(s.size())); }

std::string GetString(CCirclePkg& q, std::vector<char>& buf, bool* ok) {
  uint32_t len = static_cast<uint32_t>(buf.size());
  *ok = q.Get(buf.data(), &len);
  return *ok ? std::string(buf.data(), len) : std::string();
}

TEST(CircleBuffer, WriteIsAllOrNothingAndWrapsAround) {
  CCircleBuffer ring(10);
  EXPECT_EQ(ring.Write("abcdefg", 7), 7u);
  char out[16] = {};
  EXPECT_EQ(ring.Read(out, 5), 5u);
  EXPECT_EQ(std::string(out, 5), "abcde");
  // 2 in use, 8 free: a 9-byte write stores nothing.
  EXPECT_EQ(ring.Write("123456789", 9), 0u);
  EXPECT_EQ(ring.Used(), 2u);
  // An 8-byte write wraps and fills the ring: equal indexes now mean full.
  EXPECT_EQ(ring.Write("12345678", 8), 8u);
  EXPECT_EQ(ring.Used(), 10u);
  EXPECT_EQ(ring.Free(), 0u);
  EXPECT_EQ(ring.Read(out, 16), 10u);
  EXPECT_EQ(std::string(out, 10), "fg12345678");
  EXPECT_EQ(ring.Used(), 0u);
}

// Read without the heap: the loop below calls it often, and a sanitizer's allocator would
// keep every freed FILE.
size_t ResidentBytes() {
  char text[128] = {};
  const int fd = open("/proc/self/statm", O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t n = read(fd, text, sizeof(text) - 1);
  close(fd);
  long pages = 0, resident = 0;
  if (n <= 0 || sscanf(text, "%ld %ld", &pages, &resident) != 2) return 0;
  return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// A ring that never runs empty (the reader a megabyte behind) passes four times its size
// through: every byte comes out as written, and the memory it keeps is about what it
// holds, not its capacity.
TEST(CircleBuffer, LongRunKeepsOnlyWhatItHolds) {
#ifndef __SANITIZE_ADDRESS__
  constexpr uint32_t kCapacity = 64 << 20;
#else
  constexpr uint32_t kCapacity = 8 << 20;  // no resident bound here: a shorter run, still wrapping
#endif
  constexpr uint32_t kChunk = 100003, kLag = 1 << 20;
  const size_t before = ResidentBytes();
  CCircleBuffer ring(kCapacity);
  ASSERT_TRUE(ring.IsValid());
  std::vector<uint8_t> in(kChunk), out(kChunk);
  auto fill = [](std::vector<uint8_t>& b, uint64_t at) {
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((at + i) * 2654435761u >> 13);
  };
  uint64_t written = 0, read = 0;
  size_t peak = 0;
  while (written < 4ull * kCapacity) {
    fill(in, written);
    ASSERT_EQ(ring.Write(in.data(), kChunk), kChunk);
    written += kChunk;
    while (ring.Used() > kLag) {
      ASSERT_EQ(ring.Read(out.data(), kChunk), kChunk);
      fill(in, read);
      ASSERT_EQ(out, in) << "at byte " << read;
      read += kChunk;
    }
    peak = std::max(peak, ResidentBytes());
  }
  EXPECT_GT(ring.Used(), 0u);
#ifndef __SANITIZE_ADDRESS__
  // The sanitizer's allocator keeps freed memory in quarantine: only the plain build says what
  // the ring keeps.
  EXPECT_LT(peak, before + 8 * kLag);
#else
  (void)before;
  (void)peak;
#endif
}

TEST(CirclePkg, CapacityBelowLargestPacketIsRaised) {
  EXPECT_EQ(CCirclePkg(1000).Capacity(), 8294400u);
  EXPECT_EQ(CCirclePkg(1000).GetFreeSize(), 8294400u);
  EXPECT_EQ(CCirclePkg(11416576).Capacity(), 11416576u);
  EXPECT_EQ(CCirclePkg(1000).GetOverflowMode(), CCirclePkg::OVERFLOW_DROP_NEW);
}

TEST(CirclePkg, ExactFitFillsTheQueueAndGetEmptiesIt) {
  std::vector<char> buf(kMax);
  CCirclePkg q(kMax + 4);
  const std::string p = Bytes(kMax, 2);
  ASSERT_TRUE(PutString(q, p));
  EXPECT_EQ(q.GetFreeSize(), 0u);
  bool ok = false;
  EXPECT_EQ(GetString(q, buf, &ok), p);
  EXPECT_EQ(q.GetUsedSize(), 0u);
  EXPECT_EQ(q.GetFreeSize(), kMax + 4);
  GetString(q, buf, &ok);
  EXPECT_FALSE(ok);
  // A wrapped fill: a packet ending past the end of the ring reads back whole.
  ASSERT_TRUE(PutString(q, Bytes(1000, 3)));
  ASSERT_TRUE(PutString(q, Bytes(kMax - 1004, 4)));
  EXPECT_EQ(GetString(q, buf, &ok), Bytes(1000, 3));
  ASSERT_TRUE(PutString(q, Bytes(900, 5)));
  EXPECT_EQ(GetString(q, buf, &ok), Bytes(kMax - 1004, 4));
  EXPECT_EQ(GetString(q, buf, &ok), Bytes(900, 5));
}

TEST(CirclePkg, OverflowModes) {
  std::vector<char> buf(kMax);
  const std::string a = Bytes(4000000, 1), b = Bytes(4000000, 2), c = Bytes(1000000, 3);
  struct Case {
    int mode;
    bool putResult;
    std::vector<std::string> expected;
  } cases[] = {
      {CCirclePkg::OVERFLOW_REFUSE, false, {a, b}},
      {CCirclePkg::OVERFLOW_DISCARD_OLDEST, true, {b, c}},
      {CCirclePkg::OVERFLOW_DROP_NEW, true, {a, b}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    CCirclePkg q(1000);  // 8,294,400 bytes: a and b fit, c does not
    q.SetOverflowMode(k.mode);
    ASSERT_TRUE(PutString(q, a));
    ASSERT_TRUE(PutString(q, b));
    EXPECT_EQ(PutString(q, c), k.putResult);
    for (const std::string& e : k.expected) {
      bool ok = false;
      EXPECT_EQ(GetString(q, buf, &ok), e);
      EXPECT_TRUE(ok);
    }
    bool ok = true;
    GetString(q, buf, &ok);
    EXPECT_FALSE(ok);
  }
}

TEST(CirclePkg, OversizedPacketRefusedInEveryMode) {
  std::vector<char> data(kMax + 1);
  for (int mode : {0, 1, 2}) {
    CCirclePkg q(1000);
    q.SetOverflowMode(mode);
    EXPECT_FALSE(q.Put(data.data(), kMax + 1)) << mode;
    EXPECT_TRUE(q.Put(data.data(), kMax)) << mode;
  }
  // The largest packet given to the constructor is the limit (the capacity follows it).
  CCirclePkg small(1000, 5000);
  EXPECT_EQ(small.MaxPacket(), 5000u);
  EXPECT_EQ(small.Capacity(), 10000u);
  EXPECT_FALSE(small.Put(data.data(), 5001));
  EXPECT_TRUE(small.Put(data.data(), 5000));
  CCirclePkg large(20971520, 5242880);
  std::vector<char> big(5242880);
  EXPECT_TRUE(large.Put(big.data(), 5242880));
  uint32_t len = 5242880;
  EXPECT_TRUE(large.Get(big.data(), &len));
  EXPECT_EQ(len, 5242880u);
}

TEST(CirclePkg, SmallBufferLeavesThePacketQueued) {
  CCirclePkg q(1000);
  ASSERT_TRUE(PutString(q, "hello world"));
  ASSERT_TRUE(PutString(q, "next"));
  char small[4];
  uint32_t len = sizeof(small);
  EXPECT_FALSE(q.Get(small, &len));
  EXPECT_EQ(len, 11u);  // the size that is needed
  std::vector<char> buf(64);
  bool ok = false;
  EXPECT_EQ(GetString(q, buf, &ok), "hello world");
  EXPECT_EQ(GetString(q, buf, &ok), "next");
}

TEST(CirclePkg, ZeroLengthPacketsKeepTheirPlace) {
  CCirclePkg q(1000);
  ASSERT_TRUE(q.Put(nullptr, 0));
  ASSERT_TRUE(PutString(q, "x"));
  std::vector<char> buf(8);
  bool ok = false;
  EXPECT_EQ(GetString(q, buf, &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(GetString(q, buf, &ok), "x");
}

// Random puts and gets compared with a deque of byte strings, in every overflow mode.
TEST(CirclePkg, MatchesADequeModelInEveryMode) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    std::mt19937 rng(1234 + mode);
    CCirclePkg q(1000);
    q.SetOverflowMode(mode);
    const uint64_t cap = q.Capacity();
    std::deque<std::string> model;
    uint64_t used = 0;
    std::vector<char> buf(kMax);
    int fulls = 0;
    for (int i = 0; i < 10000; ++i) {
      bool put = rng() % 100 < 55;
      if (put) {
        uint32_t r = rng() % 100;
        size_t len = r < 60 ? rng() % 4096 : r < 95 ? rng() % 400000 : rng() % (kMax + 1);
        std::string s = Bytes(len, i);
        bool expect = true;
        if (cap - used < len + 4) {
          ++fulls;
          if (mode == 0) {
            expect = false;
          } else if (mode == 1) {
            while (cap - used < len + 4) {
              used -= model.front().size() + 4;
              model.pop_front();
            }
            model.push_back(s);
            used += len + 4;
          }
        } else {
          model.push_back(s);
          used += len + 4;
        }
        ASSERT_EQ(PutString(q, s), expect) << "op " << i;
      } else {
        bool ok = false;
        std::string got = GetString(q, buf, &ok);
        ASSERT_EQ(ok, !model.empty()) << "op " << i;
        if (ok) {
          ASSERT_EQ(got, model.front()) << "op " << i;
          used -= got.size() + 4;
          model.pop_front();
        }
      }
      ASSERT_EQ(q.GetUsedSize(), used) << "op " << i;
      ASSERT_EQ(q.GetFreeSize(), cap - used);
    }
    EXPECT_GT(fulls, 50);  // the run did reach the overflow path
  }
}

}  // namespace
