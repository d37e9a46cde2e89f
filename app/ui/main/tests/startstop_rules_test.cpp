// The texts of a refused start, the encoder-file check and the hotkey decisions.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/ui/main/StartStopRules.h"

namespace fs = std::filesystem;
using mainwnd::HotKeyAction;

TEST(StartErrorText, EachCodeHasItsText) {
  const struct {
    int code;
    std::u16string text;
  } cases[] = {
      {-4, u"未检测到已选择的视频设备，请检查设备连接是否正常或重新设置。"},
      {-5, u"未检测到已选择的音频设备，请检查设备连接是否正常或重新设置。"},
      {-6, u"错误：扬声器被禁音！请检查音频输出（播放）设备已选择打开."},
      {-11, u"错误：网络异常！"},
      {-16, u"错误：直播标题为空！"},
      {-17, u"错误：视频保存路径不存在！"},
      {-18, u"错误：截图保存路径不存在！"},
      {-19, u"错误：热键设置冲突！"},
      {-38, u"错误：所选音频设备暂不兼容，请在设置中更改音频设备！"},
      {-40, u"错误：音频输出（播放）设备格式不支持，请关闭多声道环绕音效输出"},
      {-22, u"错误：参数错误，错误码：-22！"},
      {3, u"错误：参数错误，错误码：3！"},
      {-1, u"错误：参数错误，错误码：-1！"},
      {-39, u"错误：参数错误，错误码：-39！"},
      {INT_MIN, u"错误：参数错误，错误码：-2147483648！"},
  };
  for (const auto& c : cases) EXPECT_EQ(mainwnd::StartErrorText(c.code), c.text) << c.code;
}

TEST(PlatformErrorText, StartAndTitleChangeByCode) {
  const struct {
    int error;
    std::u16string_view start, title;
  } cases[] = {
      {-3, u"您尚未开通直播房间，无法开启正式直播！", u"您尚未开通直播房间，无法同步修改房间标题信息！"},
      {-2, u"同步房间信息失败，请检查您的网络是否正常！", u"同步修改房间标题信息失败，请检查您的网络是否正常！"},
      {0, u"同步房间信息失败！", u"同步修改房间标题信息失败！"},
      {-1, u"同步房间信息失败！", u"同步修改房间标题信息失败！"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mainwnd::LiveSyncErrorText(c.error), c.start) << c.error;
    EXPECT_EQ(mainwnd::TitleSyncErrorText(c.error), c.title) << c.error;
  }
}

class EncoderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "orv-encfiles-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    m_dir = templ + "/";
    fs::create_directories(m_dir + "Res");
    for (const char* f : mainwnd::kEncoderFiles) std::ofstream(m_dir + f) << "";
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string m_dir;
};

TEST_F(EncoderFiles, AllPresentPass) {
  std::string missing = "x";
  EXPECT_TRUE(mainwnd::CheckEncoderFiles(m_dir, &missing));
  EXPECT_EQ(missing, "");
}

TEST_F(EncoderFiles, EachMissingAloneIsNamed) {
  for (const char* f : mainwnd::kEncoderFiles) {
    fs::rename(m_dir + f, m_dir + "aside");
    std::string missing;
    EXPECT_FALSE(mainwnd::CheckEncoderFiles(m_dir, &missing)) << f;
    EXPECT_EQ(missing, f);
    fs::rename(m_dir + "aside", m_dir + f);
  }
  EXPECT_TRUE(mainwnd::CheckEncoderFiles(m_dir));
}

TEST_F(EncoderFiles, FirstMissingInOrderAndUnreadableStillCounts) {
  fs::remove(m_dir + "OrvEncoder");
  fs::remove(m_dir + "Res/800-960.tc");
  std::string missing;
  EXPECT_FALSE(mainwnd::CheckEncoderFiles(m_dir, &missing));
  EXPECT_EQ(missing, "Res/800-960.tc");
  // Existence only: an unreadable file counts; a data file in "res/" (lower case) does not.
  std::ofstream(m_dir + "Res/800-960.tc") << "";
  fs::permissions(m_dir + "Res/800-960.tc", fs::perms::none);
  std::ofstream(m_dir + "OrvEncoder") << "";
  EXPECT_TRUE(mainwnd::CheckEncoderFiles(m_dir));
  fs::rename(m_dir + "Res", m_dir + "res");
  EXPECT_FALSE(mainwnd::CheckEncoderFiles(m_dir, &missing));
  EXPECT_EQ(missing, "Res/480-640.tc");
}

TEST(HotKeyDecision, ActionByIndexAndState) {
  // index, mode, enabled, useArror, chat, dialog open, start busy, cursor over our window -> action
  const struct {
    WPARAM index;
    int mode;
    BOOL enabled, useArror, chat, dialog, busy, over;
    HotKeyAction action;
  } cases[] = {
      // start/stop: recording mode, enabled, no dialog, no start under way
      {0, 1, 1, 0, 0, 0, 0, 0, HotKeyAction::StartStop},
      {1, 1, 1, 0, 0, 0, 0, 1, HotKeyAction::StartStop},
      {0, 2, 1, 0, 0, 0, 0, 0, HotKeyAction::None},
      {1, 2, 1, 1, 1, 0, 0, 1, HotKeyAction::None},
      {0, 1, 0, 0, 0, 0, 0, 0, HotKeyAction::None},
      {0, 1, 1, 0, 0, 1, 0, 0, HotKeyAction::None},
      {1, 1, 1, 0, 0, 0, 1, 0, HotKeyAction::None},
      // snapshot key: nothing here
      {2, 1, 1, 1, 1, 0, 0, 1, HotKeyAction::None},
      // status overlay: enabled only, in both modes, also over a dialog
      {3, 1, 1, 0, 0, 0, 0, 0, HotKeyAction::GameStatus},
      {3, 2, 1, 0, 0, 1, 0, 0, HotKeyAction::GameStatus},
      {3, 1, 0, 0, 0, 0, 0, 1, HotKeyAction::None},
      // remove: whenever the cursor is over the main window or a layer, hotkeys off too
      {4, 1, 1, 0, 0, 0, 0, 1, HotKeyAction::RemoveLayer},
      {4, 2, 0, 0, 0, 1, 0, 1, HotKeyAction::RemoveLayer},
      {4, 1, 1, 1, 1, 0, 0, 0, HotKeyAction::None},
      // moves: UseArror and the cursor over our window
      {5, 1, 1, 1, 0, 0, 0, 1, HotKeyAction::MoveLayer},
      {6, 2, 0, 1, 0, 0, 0, 1, HotKeyAction::MoveLayer},
      {7, 1, 1, 1, 0, 1, 0, 1, HotKeyAction::MoveLayer},
      {8, 1, 1, 1, 0, 0, 0, 1, HotKeyAction::MoveLayer},
      {8, 1, 1, 0, 0, 0, 0, 1, HotKeyAction::None},
      {5, 1, 1, 1, 0, 0, 0, 0, HotKeyAction::None},
      // chat lock: the chat window exists
      {9, 2, 1, 0, 1, 0, 0, 0, HotKeyAction::ChatLock},
      {9, 2, 0, 0, 1, 1, 0, 0, HotKeyAction::ChatLock},
      {9, 2, 1, 0, 0, 0, 0, 1, HotKeyAction::None},
      // any other index
      {10, 1, 1, 1, 1, 0, 0, 1, HotKeyAction::None},
      {0xFFFFFFFFFFFFFFFFull, 1, 1, 1, 1, 0, 0, 1, HotKeyAction::None},
  };
  for (const auto& c : cases) {
    mainwnd::HotKeyState s;
    s.mode = c.mode;
    s.enabled = c.enabled;
    s.useArror = c.useArror;
    s.chatExists = c.chat;
    s.dialogOpen = c.dialog;
    s.startBusy = c.busy;
    s.cursorOverOwnWindow = c.over;
    EXPECT_EQ(mainwnd::DecideHotKey(c.index, s), c.action)
        << "index " << c.index << " mode " << c.mode << " enabled " << c.enabled << " arrows " << c.useArror
        << " chat " << c.chat << " dialog " << c.dialog << " busy " << c.busy << " over " << c.over;
  }
}

// The build ships what a start needs beside the programs.
TEST(EncoderFilesShipped, ProgramFolderOfTheBuildPasses) {
  const char* bin = std::getenv("ORV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  std::string missing;
  EXPECT_TRUE(mainwnd::CheckEncoderFiles(std::string(bin) + "/", &missing)) << missing;
}
