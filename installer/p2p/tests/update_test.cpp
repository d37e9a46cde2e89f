// The module update against the emulator: archives made and signed with the test PKI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "installer/p2p/P2PModule.h"
#include "installer/p2p/tests/P2PTestEnv.h"
#include "testbed/common/TempDir.h"
#include "testbed/p2parchive/P2PArchive.h"
#include "testbed/platformserver/PlatformServer.h"

namespace fs = std::filesystem;
using p2p_test::ReadFile;
using p2p_test::TakeLogEntries;
using p2p_test::WriteFile;

namespace {

constexpr const char* kArchivePath = "/client_web/p2p/p2pmodules.zip";

class ModuleUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.ok());
    ASSERT_TRUE(p2p_test::Pki().ok());
    m_cache = m_dir.dir();
    m_folder = m_cache + "P2P/";
    m_settings = m_dir.file("settings.ini");
    TakeLogEntries();
  }
  // Serves an archive of the module file signed by who.
  void Serve(const std::string& module, const std::string& who) {
    const std::string staged = m_stage.file("libSwarmapi.so");
    fs::copy_file(module, staged, fs::copy_options::overwrite_existing);
    const std::string zip = m_stage.file("p2p.zip");
    ASSERT_TRUE(testbed::P2PArchive::Make(zip, p2p_test::Pki().dir(), who, {staged}));
    ASSERT_TRUE(m_server.SetFile(kArchivePath, ReadFile(zip)));
  }
  void Settings(const std::string& minVer, const std::string& useP2p = "1", const std::string& url = "") {
    WriteFile(m_settings, "[DefaultInstallParam]\r\nurl=http://x/setup.exe\r\n[P2P]\r\nurl=" +
                              (url.empty() ? m_server.url("download", kArchivePath) : url) + "\r\nmin_ver=" + minVer +
                              "\r\n[Jexplayer]\r\nuse_p2p=" + useP2p + "\r\n");
  }
  size_t ArchiveRequests() { return m_server.Requests(kArchivePath).size(); }
  bool FolderEmpty() { return !fs::exists(m_folder) || fs::is_empty(m_folder); }

  testbed::PlatformServer m_server;
  testbed::TempDir m_dir;
  testbed::TempDir m_stage;
  std::string m_cache, m_folder, m_settings;
};

TEST_F(ModuleUpdate, ARecentModuleIsKeptAndAnOldFormatFetchesAgain) {
  Serve(ORV_SWARM_2005, "maker");
  Settings("2.0.0.4");
  EXPECT_TRUE(UpdataP2PModule(m_settings, "Jexplayer", m_cache));
  EXPECT_EQ(ArchiveRequests(), 1u);
  EXPECT_EQ(ReadFile(m_folder + "libSwarmapi.so"), ReadFile(ORV_SWARM_2005));
  // The archive is gone from the cache folder.
  for (auto& e : fs::directory_iterator(m_cache)) EXPECT_NE(e.path().extension(), ".zip") << e.path();
  TakeLogEntries();

  // Second run: version 2.0.0.5 against 2.0.0.4, nothing fetched.
  EXPECT_TRUE(UpdataP2PModule(m_settings, "Jexplayer", m_cache));
  EXPECT_EQ(ArchiveRequests(), 1u);
  const std::vector<std::string> expected = {
      "UpdataP2PModule begin!",
      "UpdataP2PModule:: P2PModules all already exist!",
      "UpdataP2PModule:: min_ver:0x2000000000004 CurVer:0x2000000000005 VerUsable:1",
      "UpdataP2PModule end! VerUsable:1, bAllSigned:1 ",
  };
  EXPECT_EQ(TakeLogEntries(), expected);

  // A min_ver of three parts is a format error: fetched again, every run.
  Settings("1.2.3");
  EXPECT_TRUE(UpdataP2PModule(m_settings, "Jexplayer", m_cache));
  EXPECT_EQ(ArchiveRequests(), 2u);
  const auto log = TakeLogEntries();
  EXPECT_NE(std::find(log.begin(), log.end(), "UpdataP2PModule:: min_ver format error!!"), log.end());
  EXPECT_TRUE(UpdataP2PModule(m_settings, "Jexplayer", m_cache));
  EXPECT_EQ(ArchiveRequests(), 3u);
  // A part above 65535 too.
  Settings("2.0.0.65536");
  EXPECT_TRUE(UpdataP2PModule(m_settings, "Jexplayer", m_cache));
  EXPECT_EQ(ArchiveRequests(), 4u);
}

TEST_F(ModuleUpdate, NoP2PForTheProductOrWithoutAnAddress) {
  Serve(ORV_SWARM_2005, "maker");
  Settings("2.0.0.4", "0");
  EXPECT_FALSE(UpdataP2PModule(m_settings, "Jexplayer", m_cache));
  // In other letter case the section is the same.
  EXPECT_FALSE(UpdataP2PModule(m_settings, "JEXPLAYER", m_cache));
  WriteFile(m_settings, "[P2P]\r\nurl=\r\nmin_ver=2.0.0.4\r\n");
  EXPECT_FALSE(UpdataP2PModule(m_settings, "Jexplayer", m_cache));
  // An address longer than its field is refused, not cut.
  Settings("2.0.0.4", "1", m_server.url("download", kArchivePath) + "?" + std::string(260, 'q'));
  EXPECT_FALSE(UpdataP2PModule(m_settings, "Jexplayer", m_cache));
  EXPECT_EQ(ArchiveRequests(), 0u);
  EXPECT_TRUE(FolderEmpty());
}

TEST_F(ModuleUpdate, ForeignOrOldModulesAreDeletedAndNeverMapped) {
  // A fresh archive whose module a foreign publisher signed.
  Serve(ORV_SWARM_2005, "foreign");
  Settings("2.0.0.4");
  EXPECT_FALSE(UpdataP2PModule(m_settings, "Jexplayer", m_cache));
  EXPECT_TRUE(FolderEmpty());
  auto log = TakeLogEntries();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "UpdataP2PModule:: VerifyAllFileSignature failed(new p2p) and clear P2PModules!"),
            log.end());
  EXPECT_FALSE(p2p_test::Mapped(m_folder));

  // A foreign module already in the folder is cleared, then a good one fetched.
  fs::create_directories(m_folder);
  fs::copy_file(ORV_SWARM_2005, m_folder + "libSwarmapi.so");
  ASSERT_TRUE(p2p_test::Pki().Sign(m_folder + "libSwarmapi.so", "foreign"));
  Serve(ORV_SWARM_2005, "maker");
  EXPECT_TRUE(UpdataP2PModule(m_settings, "Jexplayer", m_cache));
  log = TakeLogEntries();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "UpdataP2PModule:: VerifyAllFileSignature failed(old p2p) and clear P2PModules!"),
            log.end());
  EXPECT_FALSE(p2p_test::Mapped(m_folder));

  // A fetched module below min_ver is not used.
  Serve(ORV_SWARM_1, "maker");
  Settings("2.0.0.6");
  EXPECT_FALSE(UpdataP2PModule(m_settings, "Jexplayer", m_cache));
  log = TakeLogEntries();
  EXPECT_NE(std::find(log.begin(), log.end(), "UpdataP2PModule:: min_ver:0x2000000000006 CurVer:0x1000000000000 VerUsable:0"),
            log.end());
  EXPECT_TRUE(FolderEmpty());

  // The archive cannot be fetched.
  ASSERT_TRUE(m_server.RemoveFile(kArchivePath));
  EXPECT_FALSE(UpdataP2PModule(m_settings, "Jexplayer", m_cache));
  log = TakeLogEntries();
  EXPECT_NE(std::find(log.begin(), log.end(), "Downlaod p2pModule failed!"), log.end());
}

// The module folder planted as a link to another folder: nothing fetched or deleted there, the
// step refused with its log line.
TEST_F(ModuleUpdate, PlantedModuleFolderLinkIsRefused) {
  Serve(ORV_SWARM_2005, "maker");
  Settings("2.0.0.4");
  fs::create_directories(m_stage.file("elsewhere"));
  WriteFile(m_stage.file("elsewhere/keep.txt"), "keep");
  fs::create_directory_symlink(m_stage.file("elsewhere"), m_dir.file("P2P"));
  EXPECT_FALSE(UpdataP2PModule(m_settings, "Jexplayer", m_cache));
  EXPECT_EQ(ReadFile(m_stage.file("elsewhere/keep.txt")), "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(m_stage.file("elsewhere")), fs::directory_iterator()), 1);
  EXPECT_EQ(ArchiveRequests(), 0u);
  const auto log = TakeLogEntries();
  EXPECT_NE(std::find(log.begin(), log.end(), "UpdataP2PModule:: P2P folder " + m_folder + " cannot be used!"), log.end());
}

TEST_F(ModuleUpdate, HostileArchivesLeaveNoModule) {
  const std::string staged = m_stage.file("libSwarmapi.so");
  fs::copy_file(ORV_SWARM_2005, staged);
  ASSERT_TRUE(p2p_test::Pki().Sign(staged, "maker"));
  Settings("2.0.0.4");
  for (const char* kind : {"dotdot", "abs", "backslash", "link", "hugesize", "crc"}) {
    SCOPED_TRACE(kind);
    const std::string zip = m_stage.file(std::string(kind) + ".zip");
    ASSERT_TRUE(testbed::P2PArchive::Evil(zip, kind, {staged, staged + ".sig"}));
    ASSERT_TRUE(m_server.SetFile(kArchivePath, ReadFile(zip)));
    EXPECT_FALSE(UpdataP2PModule(m_settings, "Jexplayer", m_cache));
    EXPECT_TRUE(FolderEmpty());
    const auto log = TakeLogEntries();
    bool failed = false;
    for (const auto& l : log) failed |= l.rfind("UnCompressP2P p2pModule failed! zipfile:" + m_cache, 0) == 0;
    EXPECT_TRUE(failed);
    // Nothing beside the cache folder's own files.
    for (auto& e : fs::directory_iterator(m_dir.path()))
      EXPECT_TRUE(e.path().filename() == "P2P" || e.path().filename() == "settings.ini") << e.path();
    EXPECT_FALSE(fs::exists(m_dir.file("e.so")));
    EXPECT_FALSE(fs::exists(fs::path(m_dir.path()).parent_path() / "e.so"));
  }
}

}  // namespace
