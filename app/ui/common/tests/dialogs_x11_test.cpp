// The real OrvLive under openbox: every dialog is a dialog of its owner (window type, transient
// for the main window or the dialog that opened it, no maximise), centred over it (an insert
// dialog at its anchor, inside the main window), and Escape closes it as its close box would;
// the main window cannot be maximised.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/win/profile.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/OrvLiveFolder.h"
#include "testbed/common/UiDriver.h"
#include "testbed/platformserver/PlatformServer.h"

namespace {

using testbed::UiProgram;
using testbed::UiRect;

// A program folder of its own with the emulator's services, at its first start (the guide shows).
struct FirstStart : testbed::OrvLiveFolder {
  FirstStart() : OrvLiveFolder(testbed::StartKind::First) {}
};

std::string Prop(unsigned long xid, const std::string& name) {
  return testbed::ToolOutput({"xprop", "-id", std::to_string(xid), name});
}

// The window's client rectangle on the screen as the X server has it now.
bool ClientRect(unsigned long xid, UiRect* r) {
  const std::string info = testbed::ToolOutput({"xwininfo", "-id", std::to_string(xid)});
  auto field = [&](const char* key, int* v) {
    const size_t at = info.find(key);
    if (at == std::string::npos) return false;
    *v = std::atoi(info.c_str() + at + std::char_traits<char>::length(key));
    return true;
  };
  return field("Absolute upper-left X:", &r->x) && field("Absolute upper-left Y:", &r->y) &&
         field("Width:", &r->w) && field("Height:", &r->h);
}

bool Viewable(unsigned long xid) {
  return testbed::ToolOutput({"xwininfo", "-id", std::to_string(xid)}, true).find("IsViewable") != std::string::npos;
}

bool WaitGone(unsigned long xid, int ms = 5000) {
  for (int i = 0; i < ms / 50; ++i) {
    if (!Viewable(xid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Waits for a window line of `name` printed after line `from`; its window id.
unsigned long WaitWindow(UiProgram& p, const std::string& name, size_t from, int ms = 20000) {
  const std::string prefix = "window " + name + " ";
  const std::string line = p.WaitLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, ms, from);
  return line.empty() ? 0 : std::strtoul(line.c_str() + prefix.size(), nullptr, 10);
}

// An element of the main window where it is now (its offset in the last print over the window's
// present place: a window manager moves the window without a new print).
bool MainElement(UiProgram& p, unsigned long mainXid, const std::string& element, UiRect* out) {
  UiRect win, el, now;
  if (!p.Find("MainWnd", "", &win, 10000) || !p.Find("MainWnd", element, &el, 10000) || !ClientRect(mainXid, &now))
    return false;
  *out = UiRect{el.x - win.x + now.x, el.y - win.y + now.y, el.w, el.h};
  return true;
}

bool ClickMain(UiProgram& p, unsigned long mainXid, const std::string& element) {
  UiRect r;
  return MainElement(p, mainXid, element, &r) && testbed::XdoClick(r.cx(), r.cy());
}

bool ClickElement(UiProgram& p, unsigned long xid, const std::string& window, const std::string& element) {
  UiRect win, el, now;
  if (!p.Find(window, "", &win, 10000) || !p.Find(window, element, &el, 10000) || !ClientRect(xid, &now)) return false;
  return testbed::XdoClick(el.x - win.x + now.x + el.w / 2, el.y - win.y + now.y + el.h / 2);
}

bool NoMaximise(unsigned long xid) {
  const std::string actions = Prop(xid, "_NET_WM_ALLOWED_ACTIONS");
  return actions.find("_NET_WM_ACTION_CLOSE") != std::string::npos && actions.find("MAXIMIZE") == std::string::npos;
}

// Centred over the owner, or (an insert dialog) inside it with its frame ending just above the
// insert buttons.
enum class Place { Centred, AboveInsertButtons };

// The window manager's frame around a window: left, right, top, bottom.
bool FrameExtents(unsigned long xid, int ext[4]) {
  const std::string v = Prop(xid, "_NET_FRAME_EXTENTS");
  const size_t at = v.find('=');
  return at != std::string::npos && std::sscanf(v.c_str() + at + 1, " %d, %d, %d, %d", &ext[0], &ext[1], &ext[2], &ext[3]) == 4;
}

struct DialogCase {
  const char* name;
  const char* window;                  // its layout name in the geometry lines
  std::function<bool()> open;          // what the user does to open it
  std::function<unsigned long()> owner;
  Place place;
};

// One dialog: its kind, owner, allowed actions and place; Escape closes it (or, when it does
// not, the window manager's close does, so that the next case starts clean).
void CheckDialog(UiProgram& p, const DialogCase& c) {
  SCOPED_TRACE(c.name);
  const unsigned long xid = WaitWindow(p, c.window, 0);
  ASSERT_NE(xid, 0u) << p.Output();
  ASSERT_TRUE(testbed::WindowManager::Activate(xid));
  const unsigned long owner = c.owner();
  ASSERT_NE(owner, 0u);
  char ownerHex[32];
  std::snprintf(ownerHex, sizeof ownerHex, "0x%lx", owner);

  EXPECT_NE(Prop(xid, "_NET_WM_WINDOW_TYPE").find("= _NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos)
      << Prop(xid, "_NET_WM_WINDOW_TYPE");
  EXPECT_NE(Prop(xid, "WM_TRANSIENT_FOR").find(std::string("window id # ") + ownerHex + "\n"), std::string::npos)
      << Prop(xid, "WM_TRANSIENT_FOR") << " owner " << ownerHex;
  EXPECT_TRUE(NoMaximise(xid)) << Prop(xid, "_NET_WM_ALLOWED_ACTIONS");

  UiRect d, o;
  ASSERT_TRUE(ClientRect(xid, &d));
  ASSERT_TRUE(ClientRect(owner, &o));
  if (c.place == Place::Centred) {
    EXPECT_LE(std::abs(d.cx() - o.cx()), 4) << "dialog " << d.x << "," << d.y << " " << d.w << "x" << d.h << " owner "
                                            << o.x << "," << o.y << " " << o.w << "x" << o.h;
    EXPECT_LE(std::abs(d.cy() - o.cy()), 4) << "dialog " << d.x << "," << d.y << " " << d.w << "x" << d.h << " owner "
                                            << o.x << "," << o.y << " " << o.w << "x" << o.h;
  } else {
    UiRect ball;
    int ext[4] = {0, 0, 0, 0};
    ASSERT_TRUE(MainElement(p, owner, "ToolBall", &ball));
    ASSERT_TRUE(FrameExtents(xid, ext)) << Prop(xid, "_NET_FRAME_EXTENTS");
    const int frameBottom = d.y + d.h + ext[3];
    EXPECT_TRUE(frameBottom <= ball.y && frameBottom >= ball.y - 6)
        << "frame bottom " << frameBottom << " insert buttons' top " << ball.y;
    EXPECT_TRUE(d.x >= o.x && d.y >= o.y && d.x + d.w <= o.x + o.w && d.y + d.h <= o.y + o.h)
        << "dialog " << d.x << "," << d.y << " " << d.w << "x" << d.h << " owner " << o.x << "," << o.y << " " << o.w
        << "x" << o.h;
  }
  testbed::UiShot(std::string("dialog_") + c.window);

  ASSERT_TRUE(testbed::WindowManager::Activate(xid));
  ASSERT_TRUE(testbed::XdoKey("Escape"));
  const bool closed = WaitGone(xid);
  EXPECT_TRUE(closed) << "Escape left it open";
  if (!closed) {
    testbed::RunTool({"xdotool", "windowactivate", "--sync", std::to_string(xid)});
    testbed::XdoKey("alt+F4");
    ASSERT_TRUE(WaitGone(xid));
  }
}

TEST(DialogsX11, OwnedCentredDialogsWithoutMaximiseThatEscapeCloses) {
  testbed::WindowManager wm;
  ASSERT_TRUE(wm.Up());
  FirstStart prog;
  ASSERT_TRUE(prog.server.ok());
  auto p = prog.Start();

  unsigned long mainXid = 0;
  unsigned long settingsXid = 0;
  auto main = [&] { return mainXid; };
  auto settings = [&] { return settingsXid; };
  auto none = [] { return true; };
  // The guide's first page opens while the window is built; the main window is there first.
  mainXid = WaitWindow(*p, "MainWnd", 0, 60000);
  ASSERT_NE(mainXid, 0u) << p->Output();

  const DialogCase cases[] = {
      {"first guide page at the first start", "TabGuideWnd", none, main, Place::Centred},
      {"settings", "MainConfigDlg", [&] { return ClickMain(*p, mainXid, "set"); }, main, Place::Centred},
      {"a prompt of the settings dialog", "ExitPrompt",
       [&] {
         const size_t from = p->LineCount();
         if (!ClickMain(*p, mainXid, "set")) return false;
         settingsXid = WaitWindow(*p, "MainConfigDlg", from);
         return settingsXid && testbed::WindowManager::Activate(settingsXid) &&
                ClickElement(*p, settingsXid, "MainConfigDlg", "default");
       },
       settings, Place::Centred},
      {"about", "AboutDlg",
       [&] {
         // The settings dialog under the prompt goes first.
         if (settingsXid && Viewable(settingsXid)) {
           testbed::WindowManager::Activate(settingsXid);
           testbed::XdoKey("alt+F4");
           if (!WaitGone(settingsXid)) return false;
         }
         if (!ClickMain(*p, mainXid, "mainmenu")) return false;
         std::this_thread::sleep_for(std::chrono::milliseconds(500));
         for (int i = 0; i < 4; ++i) testbed::XdoKey("Down");
         return testbed::XdoKey("Return");
       },
       main, Place::Centred},
      // Live mode asks for a login; closed without one, the live-permission prompt follows.
      {"login", "LoginDlg", [&] { return ClickMain(*p, mainXid, "live"); }, main, Place::Centred},
      {"live-permission prompt", "LiveAuthDlg", none, main, Place::Centred},
      {"insert text", "InsertText", [&] { return ClickMain(*p, mainXid, "InsertText"); }, main, Place::AboveInsertButtons},
      {"add game", "AddGame", [&] { return ClickMain(*p, mainXid, "AddGame"); }, main, Place::Centred},
  };
  // Each of these windows shows once in this run.
  for (const DialogCase& c : cases) {
    ASSERT_TRUE(c.open()) << c.name;
    CheckDialog(*p, c);
  }

  // The main window's layout has one size: the window manager offers no maximise.
  EXPECT_TRUE(NoMaximise(mainXid)) << Prop(mainXid, "_NET_WM_ALLOWED_ACTIONS");

  ::kill(p->pid(), SIGTERM);
  EXPECT_EQ(p->Wait(30000), 0) << prog.Log();
}

}  // namespace
