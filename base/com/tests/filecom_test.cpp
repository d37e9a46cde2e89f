#include "base/com/FileCom.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "base/log/AppLog.h"
#include "platform/win/module.h"
#include "platform/win/text.h"
#include "testbed/common/TempDir.h"

namespace {

const CLSID CLSID_PluginFilter = MakeGuid(0x6a1f0c3e, 0x2b11, 0x4d7c, 0x91, 0x0e, 0x3d, 0x55, 0x7a, 0x20, 0x01, 0x01);
const CLSID CLSID_PluginPlain = MakeGuid(0x6a1f0c3e, 0x2b11, 0x4d7c, 0x91, 0x0e, 0x3d, 0x55, 0x7a, 0x20, 0x01, 0x02);
const CLSID CLSID_PluginFailing = MakeGuid(0x6a1f0c3e, 0x2b11, 0x4d7c, 0x91, 0x0e, 0x3d, 0x55, 0x7a, 0x20, 0x01, 0x03);
const CLSID CLSID_PluginNoFactory = MakeGuid(0x6a1f0c3e, 0x2b11, 0x4d7c, 0x91, 0x0e, 0x3d, 0x55, 0x7a, 0x20, 0x01, 0x04);
const CLSID CLSID_Unknown = MakeGuid(0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55);

HMODULE const kUntouched = reinterpret_cast<HMODULE>(0x1234);

std::u16string W(const std::string& s) { return platform::Utf8ToUtf16(s); }

std::string PluginPath(const std::string& dll) {
  return std::string(getenv("ORV_TEST_DIR")) + "/plugins/" + platform::LibraryFileName(dll);
}

// The module log is opened once per process, in a private folder.
class FileCoCreateInstanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_tmp = new testbed::TempDir();
    s_tmp->write("dolog_1.txt", "");
    g_AppLog.Open("filecom.log", "dolog_1.txt", nullptr, 1 << 20, 2, 40, 3, s_tmp->dir());
  }
  static void TearDownTestSuite() {
    g_AppLog.Close();
    delete s_tmp;
  }
  void SetUp() override {
    ASSERT_TRUE(g_AppLog.IsOpened());
    m_before = AllMessages().size();
  }

  // Messages of the level-40 log lines written since the test began (after the level and time header).
  std::vector<std::string> LogMessages() {
    auto all = AllMessages();
    return std::vector<std::string>(all.begin() + std::min(m_before, all.size()), all.end());
  }
  static std::vector<std::string> AllMessages() {
    std::vector<std::string> out;
    std::string text = s_tmp->read("Log/filecom.log");
    std::regex line(R"(< TRACE ><\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}>([^\r\n]*))");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) out.push_back((*it)[1]);
    return out;
  }

  static testbed::TempDir* s_tmp;
  size_t m_before = 0;
  testbed::TempDir m_tmp;
};
testbed::TempDir* FileCoCreateInstanceTest::s_tmp = nullptr;

TEST_F(FileCoCreateInstanceTest, CreatesTheFilterAndHandsBackTheLibrary) {
  using LiveFn = int (*)();
  std::u16string path = W(PluginPath("TestFilterPlugin.dll"));
  HMODULE module = nullptr;
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(FileCoCreateInstance(path.c_str(), &module, CLSID_PluginFilter, &filter), S_OK);
  ASSERT_NE(filter, nullptr);
  ASSERT_NE(module, nullptr);
  auto live = reinterpret_cast<LiveFn>(GetProcAddress(module, "TestPluginLiveObjects"));
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live(), 1);

  FILTER_INFO info{};
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Plugin Filter");
  EXPECT_EQ(info.pGraph, nullptr);
  // Exactly one reference is handed over: releasing it frees the object.
  EXPECT_EQ(filter->Release(), 0u);
  EXPECT_EQ(live(), 0);
  CoFreeLibrary(module);
  EXPECT_TRUE(LogMessages().empty());
}

struct FailureCase {
  const char* what;
  std::string path;  // empty: the test plugin
  CLSID clsid;
  bool nullFilter;
  HRESULT expected;
  bool moduleSet;
  std::string logPattern;  // regular expression of the one log message
};

TEST_F(FileCoCreateInstanceTest, FailuresGiveTheirCodeModuleAndLogLine) {
  std::string plugin = PluginPath("TestFilterPlugin.dll");
  std::string noExport = PluginPath("TestNoExport.dll");
  m_tmp.write("libNotElf.so", "this is not a library");
  std::filesystem::create_directory(m_tmp.file("libFolder.so"));
  std::string missing = m_tmp.file("libMissing.so");

  const FailureCase cases[] = {
      {"missing file", missing, CLSID_PluginFilter, false, E_FAIL, false,
       R"(\[error\]FileCoCreateInstance\(\) INVALID FILE! File:)" + missing},
      {"folder", m_tmp.file("libFolder.so"), CLSID_PluginFilter, false, E_FAIL, false,
       R"(\[error\]FileCoCreateInstance\(\) INVALID FILE! File:.*libFolder\.so)"},
      {"no place for the filter", plugin, CLSID_PluginFilter, true, E_INVALIDARG, false,
       R"(\[error\]FileCoCreateInstance\(\) INVALID ppv!)"},
      {"not a library", m_tmp.file("libNotElf.so"), CLSID_PluginFilter, false, E_FAIL, false,
       R"(\[error\]FileCoCreateInstance\(\) CoLoadLibrary faild! LastErr:0xc1\.)"},
      {"no export", noExport, CLSID_PluginFilter, false, E_FAIL, true,
       R"(\[error\]FileCoCreateInstance\(\) GetProcAddress faild! LastErr:0x7f\.)"},
      {"unknown class", plugin, CLSID_Unknown, false, CLASS_E_CLASSNOTAVAILABLE, true,
       R"(\[error\]FileCoCreateInstance\(\) GetFactory faild! LastErr:0x[0-9a-f]+\.)"},
      {"success without factory", plugin, CLSID_PluginNoFactory, false, E_FAIL, true,
       R"(\[error\]FileCoCreateInstance\(\) GetFactory faild! LastErr:0x[0-9a-f]+\.)"},
      {"object without IBaseFilter", plugin, CLSID_PluginPlain, false, E_NOINTERFACE, true, ""},
      {"factory fails", plugin, CLSID_PluginFailing, false, E_OUTOFMEMORY, true, ""},
  };
  size_t logged = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string path = W(c.path);
    HMODULE module = kUntouched;
    IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(0x1);
    EXPECT_EQ(FileCoCreateInstance(path.c_str(), &module, c.clsid, c.nullFilter ? nullptr : &filter), c.expected);
    if (c.moduleSet) {
      ASSERT_NE(module, kUntouched);
      ASSERT_NE(module, nullptr);
      if (c.path == plugin) {
        // No object of the class outlives the failure.
        auto live = reinterpret_cast<int (*)()>(GetProcAddress(module, "TestPluginLiveObjects"));
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(live(), 0);
      }
      CoFreeLibrary(module);
    } else {
      EXPECT_EQ(module, kUntouched);
    }
    if (!c.nullFilter && c.expected != E_FAIL) {
      EXPECT_EQ(filter, nullptr);
    }
    auto messages = LogMessages();
    if (c.logPattern.empty()) {
      EXPECT_EQ(messages.size(), logged);
    } else {
      ASSERT_EQ(messages.size(), logged + 1);
      EXPECT_TRUE(std::regex_match(messages.back(), std::regex(c.logPattern))) << messages.back();
      ++logged;
    }
  }
}

TEST(GetExeDirectory, IsTheExecutableFolderWithSeparator) {
  BSTR dir = GetExeDirectory();
  ASSERT_NE(dir, nullptr);
  std::string text = platform::Utf16ToUtf8(std::u16string(dir, SysStringLen(dir)));
  SysFreeString(dir);
  EXPECT_EQ(text, std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/");
}

}  // namespace
