#include "platform/crypto/digest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

using namespace platform::crypto;

TEST(Digest, KnownVectors) {
  struct Case {
    std::string input, md5, sha256;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a", "f371bc4a311f2b009eef952dd83ca80e2b60026c8e935592d0f9c308453c813e"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexLower(Md5(c.input)), c.md5) << c.input;
    EXPECT_EQ(HexLower(Sha256(c.input)), c.sha256) << c.input;
    // the same in pieces, and the object is reusable after Final
    for (DigestKind kind : {DigestKind::Md5, DigestKind::Sha256}) {
      Digest d(kind);
      d.Update("junk");
      d.Final();
      for (char ch : c.input) d.Update(&ch, 1);
      const std::vector<BYTE> v = d.Final();
      EXPECT_EQ(HexLower(v.data(), v.size()), kind == DigestKind::Md5 ? c.md5 : c.sha256);
    }
  }
}

TEST(Digest, FileAgreesWithCoreutilsAndKeepsPosition) {
  testbed::TempDir dir;
  std::string data;
  for (int i = 0; i < 300000; ++i) data += static_cast<char>(i * 7 + (i >> 8));
  dir.write("big.bin", data);
  const std::string path = dir.file("big.bin");

  const std::string md5sum = testbed::ToolOutput({"md5sum", path}).substr(0, 32);
  const std::string sha256sum = testbed::ToolOutput({"sha256sum", path}).substr(0, 64);
  Md5Digest m{};
  ASSERT_TRUE(Md5File(path, &m));
  EXPECT_EQ(HexLower(m), md5sum);

  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 1234, SEEK_SET), 1234);
  std::vector<BYTE> s;
  ASSERT_TRUE(DigestFile(fd, DigestKind::Sha256, &s));
  EXPECT_EQ(HexLower(s.data(), s.size()), sha256sum);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1234);
  close(fd);

  // missing files and symbolic links give no digest
  EXPECT_FALSE(Md5File(dir.file("none"), &m));
  ASSERT_EQ(symlink(path.c_str(), dir.file("link").c_str()), 0);
  EXPECT_FALSE(Md5File(dir.file("link"), &m));
}

TEST(Digest, Md5TestSuiteOfRfc1321) {
  const std::pair<std::string, std::string> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, md5] : suite) EXPECT_EQ(HexLower(Md5(input)), md5) << '"' << input << '"';
}
