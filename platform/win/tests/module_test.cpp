#include "platform/win/module.h"

#include <gtest/gtest.h>

#include "testbed/common/TempDir.h"

using namespace platform;

TEST(Module, FoldersAndNames) {
  std::string exe = GetExecutablePath();
  EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "platform_win_tests");
  EXPECT_EQ(GetProgramFolder(), exe.substr(0, exe.rfind('/') + 1));
  EXPECT_EQ(ThisModuleFolder(), GetProgramFolder());
  EXPECT_EQ(LibraryFileName("Outlet.dll"), "libOutlet.so");
  EXPECT_EQ(LibraryFileName("/opt/x/SampGrab.DLL"), "/opt/x/libSampGrab.so");
  EXPECT_EQ(LibraryFileName("libFoo.so"), "libFoo.so");
  EXPECT_EQ(LoadLibraryAbs("libc.so.6"), nullptr);  // relative names are refused
}

TEST(Module, FileVersionFromTheNote) {
  WORD v[4] = {};
  ASSERT_TRUE(GetFileVersion(GetExecutablePath(), v));
  EXPECT_EQ(FileVersionText(v), "3.4.5.6");
  EXPECT_EQ(FileVersionText(v, 3), "3.4.5");
  testbed::TempDir tmp;
  tmp.write("junk.so", "not an elf file at all");
  EXPECT_FALSE(GetFileVersion(tmp.file("junk.so"), v));
  EXPECT_FALSE(GetFileVersion(tmp.file("missing.so"), v));
  EXPECT_FALSE(GetFileVersion("/bin/sh", v));
}
