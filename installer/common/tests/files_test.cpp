#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>

#include "installer/common/InstallFiles.h"
#include "installer/common/tests/InstallerTestEnv.h"
#include "testbed/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST(CacheFolder, MadePrivateUnderTheCacheHome) {
  testbed::TempDir dir;
  const std::string home = dir.file("deep/cache");  // missing: made too
  const std::string folder = MakeInstallCacheFolder(home);
  EXPECT_EQ(folder, home + "/Halvern/JexInstallCache/");
  EXPECT_EQ(ModeOf(home + "/Halvern"), 0700u);
  EXPECT_EQ(ModeOf(home + "/Halvern/JexInstallCache"), 0700u);

  // an existing folder open to others is closed again; the answer stays the same
  chmod((home + "/Halvern/JexInstallCache").c_str(), 0755);
  EXPECT_EQ(MakeInstallCacheFolder(home + "/"), folder);
  EXPECT_EQ(ModeOf(home + "/Halvern/JexInstallCache"), 0700u);
}

TEST(CacheFolder, SymbolicLinksAndForeignFoldersAreRefused) {
  for (const char* linked : {"Halvern", "Halvern/JexInstallCache"}) {
    SCOPED_TRACE(linked);
    testbed::TempDir dir;
    const std::string home = dir.file("cache");
    fs::create_directories(dir.file("elsewhere"));
    fs::create_directories(fs::path(home + "/" + linked).parent_path());
    chmod(dir.file("elsewhere").c_str(), 0755);
    fs::create_directory_symlink(dir.file("elsewhere"), home + "/" + linked);
    EXPECT_EQ(MakeInstallCacheFolder(home), "");
    EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
    EXPECT_EQ(ModeOf(dir.file("elsewhere")), 0755u);
  }
  {
    testbed::TempDir dir;
    dir.write("file", "");
    fs::create_directories(dir.file("cache/Halvern"));
    fs::rename(dir.file("file"), dir.file("cache/Halvern/JexInstallCache"));
    EXPECT_EQ(MakeInstallCacheFolder(dir.file("cache")), "");
  }
  if (geteuid() == 0) {
    testbed::TempDir dir;
    fs::create_directories(dir.file("cache/Halvern/JexInstallCache"));
    ASSERT_EQ(chown(dir.file("cache/Halvern/JexInstallCache").c_str(), 65534, 65534), 0);
    EXPECT_EQ(MakeInstallCacheFolder(dir.file("cache")), "");
  }
}

TEST(CacheFolder, CacheHomeFromTheEnvironmentAndKeptForTheRun) {
  const std::string xdg = installer_test::CacheHome();
  std::string folder;
  ASSERT_EQ(GetInstallCacheFolder(&folder), 1);
  EXPECT_EQ(folder, xdg + "/Halvern/JexInstallCache/");

  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(GetUserCacheHome(), xdg);
  setenv("XDG_CACHE_HOME", "relative/cache", 1);  // not absolute: ignored
  EXPECT_EQ(GetUserCacheHome(), "/home/someone/.cache");
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(GetUserCacheHome(), "/home/someone/.cache");
  // computed once: the change of environment does not move it
  std::string again;
  EXPECT_EQ(GetInstallCacheFolder(&again), 1);
  EXPECT_EQ(again, folder);
  setenv("XDG_CACHE_HOME", xdg.c_str(), 1);
  if (home.empty()) unsetenv("HOME");
  else setenv("HOME", home.c_str(), 1);
}

TEST(FileRoutines, DeleteFilesByExtension) {
  struct Case {
    const char* ext;
    std::set<std::string> left;
  } cases[] = {
      {"exe", {"a.tdl", "a.exe.sig", "noext", "sub.exe", "x.exex"}},
      {"tdl", {"a.exe", "B.EXE", "a.exe.sig", "noext", "sub.exe", "x.exex"}},
      {"zip", {"a.exe", "B.EXE", "a.tdl", "a.exe.sig", "noext", "sub.exe", "x.exex"}},
      {"*", {"sub.exe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    testbed::TempDir dir;
    for (const char* n : {"a.exe", "B.EXE", "a.tdl", "a.exe.sig", "noext", "x.exex"}) dir.write(n, "x");
    fs::create_directory(dir.file("sub.exe"));
    EXPECT_TRUE(DeleteFilesByExtension(dir.dir(), c.ext));
    std::set<std::string> left;
    for (auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename());
    EXPECT_EQ(left, c.left);
  }
}

TEST(FileRoutines, RandomNamesAreMadeExclusively) {
  testbed::TempDir dir;
  std::set<std::string> names;
  const std::regex shape(dir.dir() + "mivlive_download_url[0-9]+\\.ini");
  for (int i = 0; i < 300; ++i) {
    char buf[MAX_PATH];
    ASSERT_TRUE(MakeRandomFileName(buf, sizeof buf, dir.dir(), "mivlive_download_url", "ini"));
    EXPECT_TRUE(std::regex_match(std::string(buf), shape)) << buf;
    EXPECT_EQ(ModeOf(buf), 0600u);
    EXPECT_EQ(fs::file_size(buf), 0u);
    names.insert(buf);
  }
  EXPECT_EQ(names.size(), 300u);

  // a name that does not fit is not cut: nothing is made
  char small[24];
  EXPECT_FALSE(MakeRandomFileName(small, sizeof small, dir.dir(), "PlayerSetup", "exe"));
  EXPECT_STREQ(small, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 300);
  // a folder that cannot take it
  char buf[MAX_PATH];
  EXPECT_FALSE(MakeRandomFileName(buf, sizeof buf, dir.file("missing/"), "P2P", "zip"));
}

TEST(FileRoutines, DeleteWithRetryExistsAndFolders) {
  testbed::TempDir dir;
  dir.write("setup.exe", "x");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(DeleteFileWithRetry(dir.file("setup.exe"), 2000));
  EXPECT_FALSE(FileExists(dir.file("setup.exe")));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));

  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_FALSE(DeleteFileWithRetry(dir.file("setup.exe"), 300));
  EXPECT_GE(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(300));

  EXPECT_TRUE(CreateFolderPath(dir.file("a/b/c/")));
  EXPECT_TRUE(CreateFolderPath(dir.file("a/b/c")));  // existing is fine
  EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
  EXPECT_EQ(ModeOf(dir.file("a/b")), 0700u);
  EXPECT_FALSE(FileExists(dir.file("a/b")));
  dir.write("a/b/c/f", "x");
  EXPECT_TRUE(FileExists(dir.file("a/b/c/f")));
  EXPECT_FALSE(CreateFolderPath(dir.file("a/b/c/f/g")));
}

TEST(FileRoutines, FileVersionRecord) {
  VS_FIXEDFILEINFO v{};
  ASSERT_EQ(GetFileVersion("/proc/self/exe", &v), S_OK);
  EXPECT_EQ(v.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(v.dwFileVersionMS, 0x00020000u);
  EXPECT_EQ(v.dwFileVersionLS, 0x00000005u);
  // the 64-bit version the P2P module check compares
  EXPECT_EQ((static_cast<uint64_t>(v.dwFileVersionMS) << 32) | v.dwFileVersionLS, 0x0002000000000005ull);
  testbed::TempDir dir;
  dir.write("plain.so", "not an ELF file");
  EXPECT_EQ(GetFileVersion(dir.file("plain.so"), &v), E_FAIL);
  EXPECT_EQ(GetFileVersion(dir.file("none.so"), &v), E_FAIL);
}

// A folder to clean that is a link (to a folder of ours) or not ours: refused, nothing behind
// it deleted. A missing folder has nothing to delete.
TEST(FileRoutines, DeleteFilesByExtensionNeverThroughALink) {
  testbed::TempDir dir;
  fs::create_directories(dir.file("elsewhere"));
  dir.write("elsewhere/module.so", "x");
  dir.write("elsewhere/setup.exe", "x");
  fs::create_directories(dir.file("cache"));
  fs::create_directory_symlink(dir.file("elsewhere"), dir.file("cache/P2P"));
  for (const char* ext : {"*", "exe"}) {
    SCOPED_TRACE(ext);
    EXPECT_FALSE(DeleteFilesByExtension(dir.file("cache/P2P/"), ext));
    EXPECT_FALSE(DeleteFilesByExtension(dir.file("cache/P2P"), ext));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("elsewhere")), fs::directory_iterator()), 2);
  EXPECT_TRUE(DeleteFilesByExtension(dir.file("cache/missing/"), "*"));
  dir.write("cache/file", "x");
  EXPECT_FALSE(DeleteFilesByExtension(dir.file("cache/file/"), "*"));
  EXPECT_TRUE(fs::exists(dir.file("cache/file")));
  if (geteuid() == 0) {
    fs::create_directories(dir.file("cache/theirs"));
    dir.write("cache/theirs/a.exe", "x");
    ASSERT_EQ(chown(dir.file("cache/theirs").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(DeleteFilesByExtension(dir.file("cache/theirs/"), "exe"));
    EXPECT_TRUE(fs::exists(dir.file("cache/theirs/a.exe")));
  }
}
