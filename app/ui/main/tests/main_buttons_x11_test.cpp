// The real OrvLive on the X server: the checked (orange) look of the main window's bottom
// buttons after a click and after the popup or dialog it opened has closed. The volume buttons
// look checked only while their volume is muted; add-game and region picker only while open.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "platform/win/profile.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"
#include "testbed/common/OrvLiveFolder.h"
#include "testbed/common/UiDriver.h"
#include "testbed/platformserver/PlatformServer.h"

namespace {

using testbed::UiProgram;
using testbed::UiRect;

using MainProgram = testbed::OrvLiveFolder;

// An element of a window where it is on the screen now.
bool OnScreen(UiProgram& p, const std::string& window, const std::string& element, UiRect* out) {
  return testbed::ElementOnScreen(p, window, element, out, nullptr, 20000);
}

bool Click(UiProgram& p, const std::string& window, const std::string& element) {
  UiRect r;
  return OnScreen(p, window, element, &r) && testbed::XdoClick(r.cx(), r.cy());
}

// How many pixels of the rectangle are drawn in the skin's orange (the checked text).
int OrangePixels(const UiRect& r) {
  testbed::TempDir dir;
  const char* display = std::getenv("DISPLAY");
  const std::string at = std::string(display ? display : ":0") + "+" + std::to_string(r.x) + "," + std::to_string(r.y);
  if (testbed::RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                        std::to_string(r.w) + "x" + std::to_string(r.h), "-i", at, "-frames:v", "1", "-f", "rawvideo",
                        "-pix_fmt", "rgb24", dir.file("shot.rgb")}) != 0)
    return -1;
  std::ifstream in(dir.file("shot.rgb"), std::ios::binary);
  const std::string px((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int n = 0;
  for (size_t i = 0; i + 2 < px.size(); i += 3) {
    const int red = static_cast<unsigned char>(px[i]), green = static_cast<unsigned char>(px[i + 1]),
              blue = static_cast<unsigned char>(px[i + 2]);
    if (red > 190 && green > 90 && green < 175 && blue < 90) ++n;
  }
  return n;
}

// Whether the main window's button looks checked, once the drawing has settled.
bool LooksChecked(UiProgram& p, const std::string& button) {
  UiRect r;
  if (!OnScreen(p, "MainWnd", button, &r)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  return OrangePixels(r) > 10;
}

bool WaitGone(UiProgram& p, const std::string& window, int ms = 5000) {
  for (int i = 0; i < ms / 50; ++i) {
    unsigned long xid = 0;
    UiRect r;
    if (!p.Find(window, "", &r, 1000, &xid) ||
        testbed::ToolOutput({"xwininfo", "-id", std::to_string(xid)}, true).find("IsViewable") == std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The pointer out of both the button and its popup: the popup closes.
bool LeavePopup(UiProgram& p, const std::string& popup) {
  UiRect top;
  return OnScreen(p, "MainWnd", "video", &top) && testbed::XdoMove(top.cx(), top.y + 20) && WaitGone(p, popup);
}

struct ButtonCase {
  const char* name;
  const char* button;
  const char* window;                // what the click opens
  std::function<bool()> inside;      // what the user does there, the window still open
  std::function<bool()> close;       // how it is closed
  bool checkedWhileOpen;             // after what the user did there
  bool checkedAfter;
};

TEST(MainButtonsX11, CheckedLookOnlyWhenMutedOrWhileItsDialogRuns) {
  MainProgram prog;
  ASSERT_TRUE(prog.server.ok());
  auto p = prog.Start();
  UiRect win;
  ASSERT_TRUE(p->Find("MainWnd", "", &win, 60000)) << p->Output();
  auto nothing = [] { return true; };
  auto leave = [&](const char* popup) { return [&, popup] { return LeavePopup(*p, popup); }; };
  auto press = [&](const char* window, const char* element) { return [&, window, element] { return Click(*p, window, element); }; };
  const ButtonCase cases[] = {
      {"microphone at full volume", "microphone", "MicrophoneSet", nothing, leave("MicrophoneSet"), false, false},
      {"microphone clicked again", "microphone", "MicrophoneSet", nothing, leave("MicrophoneSet"), false, false},
      {"microphone muted in its popup", "microphone", "MicrophoneSet", press("MicrophoneSet", "micro_mute"),
       leave("MicrophoneSet"), true, true},
      {"muted microphone clicked", "microphone", "MicrophoneSet", nothing, leave("MicrophoneSet"), true, true},
      {"microphone back to full", "microphone", "MicrophoneSet", press("MicrophoneSet", "micro_max"),
       leave("MicrophoneSet"), false, false},
      {"volume at full", "volume", "VolumeSet", nothing, leave("VolumeSet"), false, false},
      {"volume muted in its popup", "volume", "VolumeSet", press("VolumeSet", "volume_mute"), leave("VolumeSet"),
       true, true},
      {"muted volume clicked", "volume", "VolumeSet", nothing, leave("VolumeSet"), true, true},
      {"add game cancelled", "AddGame", "AddGame", nothing, press("AddGame", "cancel"), true, false},
      {"add game cancelled again", "AddGame", "AddGame", nothing, press("AddGame", "cancel"), true, false},
      {"region picker left with Escape", "RecordScreen", "desktop", nothing,
       [] { return testbed::XdoKey("Escape"); }, true, false},
  };
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = p->LineCount();
    ASSERT_TRUE(Click(*p, "MainWnd", c.button));
    ASSERT_FALSE(p->WaitLine([&](const std::string& l) { return l.rfind(std::string("window ") + c.window + " ", 0) == 0; },
                             20000, from)
                     .empty())
        << c.window << " did not open";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(c.inside());
    // The pointer off the button (its hover frame is orange too), on what it opened.
    UiRect opened;
    ASSERT_TRUE(p->Find(c.window, "", &opened));
    ASSERT_TRUE(testbed::XdoMove(opened.cx(), opened.cy()));
    if (std::string(c.button) != "RecordScreen")  // the picker covers the screen
      EXPECT_EQ(LooksChecked(*p, c.button), c.checkedWhileOpen) << "while " << c.window << " is open";
    ASSERT_TRUE(c.close());
    ASSERT_TRUE(WaitGone(*p, c.window)) << c.window << " stayed open";
    EXPECT_EQ(LooksChecked(*p, c.button), c.checkedAfter) << "after " << c.window << " closed";
  }
  ::kill(p->pid(), SIGTERM);
  EXPECT_EQ(p->Wait(30000), 0) << prog.Log();
}

}  // namespace
