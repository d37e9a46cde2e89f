// The microphone muted through its popup (xdotool), then a recording started on the real
// engine: the encoder's shared block carries microphone volume 0.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/records/EncoderBlocks.h"
#include "base/shm/SharedMemory.h"
#include "testbed/common/TempDir.h"
#include "testbed/common/UiDriver.h"
#include "testbed/uistand/testing/StandAsOrvLive.h"

namespace {

namespace fs = std::filesystem;
using testbed::UiProgram;
using testbed::UiRect;

bool Has(UiProgram& p, const std::string& text, int ms, size_t from = 0) {
  return !p.WaitLine([&](const std::string& l) { return l == text; }, ms, from).empty();
}

TEST(VolumeRecordStand, MutedMicrophoneReachesTheEncoderAtTheStart) {
  testbed::TempDir dir;
  // The engine records for the main program only: a program folder of hard links, OrvLive the stand.
  standtest::StandAsOrvLive prog("volume-record-prog");
  ASSERT_TRUE(prog.ok());
  fs::create_directories(dir.file("rec"));
  UiProgram stand(prog.program(), {"volume", "--settings-dir", dir.path(), "--record", "30", "--record-on-click",
                                      "--out", dir.file("rec")},
                  {"XDG_STATE_HOME=" + dir.file("state")});
  UiRect mic, record, slider, pop;
  ASSERT_TRUE(stand.Find("Stand", "microphone", &mic, 60000)) << stand.Output();
  ASSERT_TRUE(stand.Find("Stand", "record", &record, 10000)) << stand.Output();
  ASSERT_TRUE(testbed::XdoClick(mic.cx(), mic.cy()));
  ASSERT_TRUE(stand.Find("MicrophoneSet", "volumeslider", &slider, 10000)) << stand.Output();
  ASSERT_TRUE(stand.Find("MicrophoneSet", "", &pop, 10000));
  // The thumb dragged to the bottom, then the pointer out: muted, the popup closes.
  ASSERT_EQ(testbed::RunTool({"xdotool", "mousemove", "--sync", std::to_string(slider.cx()), std::to_string(slider.cy()),
                              "mousedown", "1", "mousemove", std::to_string(slider.cx()),
                              std::to_string(slider.y + slider.h + 3), "mouseup", "1"}),
            0);
  ASSERT_TRUE(testbed::XdoMove(700, 60));
  std::string cfg;
  for (int i = 0; i < 100 && cfg.find("MicVolume=0.000000") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cfg = dir.read("OrvLive.cfg");
  }
  ASSERT_NE(cfg.find("MicVolume=0.000000"), std::string::npos) << cfg;

  const size_t from = stand.LineCount();
  ASSERT_TRUE(testbed::XdoClick(record.cx(), record.cy()));
  ASSERT_TRUE(Has(stand, "record start 0", 60000, from)) << stand.Output();
  CSharedMemory block(kShareSmInfoParam, sizeof(SM_INFO_PARAM));
  auto* info = static_cast<SM_INFO_PARAM*>(block.Create());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->fVolMicrophone, 0.0);
  EXPECT_EQ(info->bStart, 1);
  stand.Stop(30000);
}

}  // namespace
