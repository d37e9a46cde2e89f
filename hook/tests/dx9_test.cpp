// Direct3D 9 capture and overlay inside the Direct3D demo game, driven through the exports as
// the engine drives them.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "d3d9_offsets.h"
#include "hook/Glint32.h"
#include "hook/SharedBlock.h"
#include "hook/handover/FrameHandover.h"
#include "hook/room/tests/RoomTestSupport.h"
#include "platform/window/tests/TestUtil.h"
#include "platform/window/window.h"
#include "testbed/common/TempDir.h"
#include "testbed/d3d9game/BlockStamp.h"

using namespace glint;
using wtest::WaitFor;

namespace {

constexpr UINT WM_DEMO_RESET = platform::WM_USER + 200;

HOOK_SHARED_STATE& S() {
  static GLINT_SHARED_BLOCK* b = MapSharedBlock(SharedBlockName());
  return b->state;
}

std::string Bin(const std::string& name) { return std::string(getenv("ORV_BIN_DIR")) + "/" + name; }

struct Game {
  pid_t pid = -1;
  HWND hwnd = 0;
  std::string dumpDir;
  ~Game() {
    if (pid > 0) {
      platform::TerminateProcess(pid);
      platform::WaitForProcessExit(pid, 5000);
    }
  }
};

std::vector<int> Description() {
  int v[6] = {0, 0, 0, 0, 0, 0};
  if (!GetGameBackBufInfo(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5])) return {};
  return std::vector<int>(v, v + 6);
}

// Where libd3d9.so is mapped in a process (its lowest mapping), 0 when it is not.
uintptr_t MappedBase(pid_t pid, const std::string& lib) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.size() > lib.size() && line.compare(line.size() - lib.size(), lib.size(), lib) == 0 &&
        line[line.size() - lib.size() - 1] == '/')
      return std::stoull(line.substr(0, line.find('-')), nullptr, 16);
  return 0;
}

bool Mapped(pid_t pid, const std::string& lib) { return MappedBase(pid, lib) != 0; }

// n bytes of another process's memory (a child of this one).
std::vector<uint8_t> ReadMemory(pid_t pid, uintptr_t addr, size_t n) {
  std::vector<uint8_t> out(n);
  int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (fd < 0 || pread(fd, out.data(), n, static_cast<off_t>(addr)) != static_cast<ssize_t>(n)) out.clear();
  if (fd >= 0) close(fd);
  return out;
}

// n bytes of a library file at a virtual address (through its loadable segments).
std::vector<uint8_t> ReadFileCode(const std::string& path, uint64_t vaddr, size_t n) {
  std::ifstream f(path, std::ios::binary);
  Elf64_Ehdr eh{};
  f.read(reinterpret_cast<char*>(&eh), sizeof eh);
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    f.seekg(static_cast<std::streamoff>(eh.e_phoff + i * sizeof ph));
    f.read(reinterpret_cast<char*>(&ph), sizeof ph);
    if (ph.p_type == PT_LOAD && vaddr >= ph.p_vaddr && vaddr + n <= ph.p_vaddr + ph.p_filesz) {
      std::vector<uint8_t> out(n);
      f.seekg(static_cast<std::streamoff>(ph.p_offset + (vaddr - ph.p_vaddr)));
      f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
      return out;
    }
  }
  return {};
}

// A captured frame as the engine copies it: 24-bit, bottom row first.
struct Frame {
  int w = 0, h = 0;
  std::vector<uint8_t> bits;
  const uint8_t* Pixel(int x, int y) const { return bits.data() + static_cast<size_t>(h - 1 - y) * w * 3 + x * 3; }
  int64_t Stamp() const { return testbed::ReadBlockStamp(Pixel(0, 0), -static_cast<long>(w) * 3, 3, w, h); }
};

// A frame the demo presented (its dump): blue, green, red, unused, top row first.
struct Dump {
  int w = 0, h = 0;
  std::vector<uint8_t> bits;
  const uint8_t* Pixel(int x, int y) const { return bits.data() + (static_cast<size_t>(y) * w + x) * 4; }
};

class Dx9Capture : public ::testing::Test {
 protected:
  testbed::TempDir tmp;
  std::string debugFile;

  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
    debugFile = tmp.file("debug.txt");
    setenv("ORV_DEBUG_OUTPUT", debugFile.c_str(), 1);  // the games inherit it
    if (WH_IsHook()) WH_Uninstall();
    SetGameCaptureMode(0);
    EnableChat(0);
    Store(S().bDisplayStatus, 1);
    SetCurStatus(1);
    SetLiveRecordType(0);
  }
  void TearDown() override {
    if (WH_IsHook()) WH_Uninstall();
    EnableChat(0);
    unsetenv("ORV_DEBUG_OUTPUT");
    unsetenv("ORV_GLINT32_D3D9_TABLE");
  }
  std::string DebugText() { return wtest::ReadFile(debugFile); }
  bool Debug(const std::string& text) { return DebugText().find(text) != std::string::npos; }

  bool StartGame(Game& g, int w, int h, std::vector<std::string> extra = {}) {
    static int n = 0;
    const std::string title = "dx9 capture " + std::to_string(getpid()) + "-" + std::to_string(++n);
    g.dumpDir = tmp.file("dump" + std::to_string(n));
    std::filesystem::create_directories(g.dumpDir);
    std::vector<std::string> args = {"--width", std::to_string(w), "--height", std::to_string(h), "--fps", "20",
                                     "--title", title, "--pos", "0,0", "--seconds", "120", "--dump", g.dumpDir};
    args.insert(args.end(), extra.begin(), extra.end());
    g.pid = platform::StartProcess(Bin("orv_d3d9_demo"), args);
    if (g.pid <= 0) return false;
    WaitFor([&] { return (g.hwnd = platform::FindWindow("OrvD3D9Demo", title)) != 0; }, 10000);
    // Wait for a presented frame (the first dump) before installing.
    return g.hwnd && WaitFor([&] { return !std::filesystem::is_empty(g.dumpDir); }, 10000);
  }

  bool WaitDescription(const std::vector<int>& want) {
    return WaitFor([&] { return Description() == want; }, 10000);
  }

  // One request served by the game and copied out as the engine does.
  bool Grab(Frame* f) {
    const std::vector<int> d = Description();
    if (d.size() != 6) return false;
    CaptureGameFrame(1);
    if (!WaitFor([] { return Load(S().bCaptureFrame) == 0; }, 5000)) return false;
    CGameFrameSource src;
    if (src.Open(GetShareMemoryUse(), {d[0], d[1], d[2], d[3], d[4], d[5]}) != 0) return false;
    f->w = d[2];
    f->h = d[3];
    f->bits.assign(static_cast<size_t>(f->w) * 3 * f->h, 0);
    Image24 img{f->bits.data(), f->w, f->h, f->w * 3};
    return src.CopyData(img) == FRAME_COPY_OK;
  }

  // The dump of presented frame `n`, read once complete.
  bool ReadDump(const Game& g, int64_t n, int w, int h, Dump* d) {
    char name[96];
    std::snprintf(name, sizeof name, "/frame_%06lld_%dx%d.bgrx", static_cast<long long>(n), w, h);
    const std::string path = g.dumpDir + name;
    if (!WaitFor([&] { return std::filesystem::exists(path); }, 5000)) return false;
    std::ifstream f(path, std::ios::binary);
    d->w = w;
    d->h = h;
    d->bits.assign(std::istreambuf_iterator<char>(f), {});
    return d->bits.size() == static_cast<size_t>(w) * h * 4;
  }
};

// Pixels of the rectangle that differ between the captured and the presented frame.
int Differences(const Frame& f, const Dump& d, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* a = f.Pixel(x, y);
      const uint8_t* b = d.Pixel(x, y);
      n += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
    }
  return n;
}

// The frame matches what the demo presented, apart from the overlay (top-left status block,
// chat lines from a quarter of the height), which is presented but never captured.
void ExpectPresentedFrame(const Frame& f, const Dump& d, int overlayRows, const char* what) {
  EXPECT_EQ(Differences(f, d, 0, overlayRows, f.w, f.h), 0) << what << ": captured pixels differ from the presented ones";
}

TEST_F(Dx9Capture, InstallCapturesFollowsResetsAndUninstallsCleanly) {
  Game g;
  ASSERT_TRUE(StartGame(g, 1280, 720, {"--reset-size", "1920x1080"}));
  const std::string lib = "libGlint32.so";
  const uintptr_t d3d9 = MappedBase(g.pid, "libd3d9.so");
  ASSERT_NE(d3d9, 0u);
  const std::vector<uint8_t> original = ReadFileCode(Bin("libd3d9.so"), kOrvD3D9Offsets.endScene, 16);
  ASSERT_EQ(original.size(), 16u);
  ASSERT_EQ(ReadMemory(g.pid, d3d9 + kOrvD3D9Offsets.endScene, 16), original);

  ASSERT_TRUE(WH_Install(g.hwnd));
  ASSERT_TRUE(WaitDescription({1280, 720, 1280, 720, 32, 22})) << DebugText();
  EXPECT_EQ(GetGameHookType(), GAME_HOOK_DX9);
  EXPECT_EQ(GetShareMemoryUse(), 0);
  EXPECT_TRUE(Debug("Successful to hook by DX9!"));
  const auto& v = kOrvD3D9Offsets.version;
  EXPECT_TRUE(Debug("D3D9.dll version " + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." +
                    std::to_string(v[2]) + "." + std::to_string(v[3]) + "\r\nGetFileVersion Successful!\r\n"))
      << "the version line comes before the verdict";
  EXPECT_TRUE(Debug("d3d api hook success!"));
  EXPECT_TRUE(Debug("Create shared memory object success!Shared memory size = 3686400"));
  const std::vector<uint8_t> patched = ReadMemory(g.pid, d3d9 + kOrvD3D9Offsets.endScene, 2);
  EXPECT_EQ(patched, (std::vector<uint8_t>{0xFF, 0x25})) << "EndScene starts with the jump";

  Frame f;
  ASSERT_TRUE(Grab(&f));
  const int64_t n1 = f.Stamp();
  ASSERT_GE(n1, 0) << "a frame the demo presented, top row first";
  Dump d;
  ASSERT_TRUE(ReadDump(g, n1, 1280, 720, &d));
  ExpectPresentedFrame(f, d, 720 / 4, "1280x720");
  EXPECT_GT(Differences(f, d, 0, 0, 200, 60), 20) << "the status block is presented, not captured";
  ASSERT_TRUE(Grab(&f));
  EXPECT_GT(f.Stamp(), n1) << "a later request gets a later frame";

  // Reset to 1920x1080: the other block with the new description; then back.
  ASSERT_TRUE(platform::PostMessage(g.hwnd, WM_DEMO_RESET, 0, 0));
  ASSERT_TRUE(WaitDescription({1920, 1080, 1920, 1080, 32, 22})) << DebugText();
  EXPECT_EQ(GetShareMemoryUse(), 1);
  ASSERT_TRUE(Grab(&f));
  ASSERT_GE(f.Stamp(), 0);
  ASSERT_TRUE(ReadDump(g, f.Stamp(), 1920, 1080, &d));
  ExpectPresentedFrame(f, d, 1080 / 4, "1920x1080");
  EXPECT_GT(Differences(f, d, 0, 0, 200, 60), 20) << "the overlay is made again after Reset";
  ASSERT_TRUE(platform::PostMessage(g.hwnd, WM_DEMO_RESET, 1280, 720));
  ASSERT_TRUE(WaitDescription({1280, 720, 1280, 720, 32, 22}));
  EXPECT_EQ(GetShareMemoryUse(), 0);
  ASSERT_TRUE(Grab(&f));
  EXPECT_GE(f.Stamp(), 0);

  ASSERT_TRUE(WH_Uninstall());
  EXPECT_TRUE(WaitFor([&] { return !Mapped(g.pid, lib); }, 10000)) << "the module leaves the game";
  EXPECT_EQ(ReadMemory(g.pid, d3d9 + kOrvD3D9Offsets.endScene, 16), original);
  const std::vector<uint8_t> resetOriginal = ReadFileCode(Bin("libd3d9.so"), kOrvD3D9Offsets.reset, 16);
  EXPECT_EQ(ReadMemory(g.pid, d3d9 + kOrvD3D9Offsets.reset, 16), resetOriginal);
  EXPECT_TRUE(Debug("Exit CDX9Capture::Detach"));
  EXPECT_TRUE(Debug("Free dx9 catpture...\r\n")) << "the system's own text, spelt as it is";
  // The game keeps presenting.
  const size_t before = std::distance(std::filesystem::directory_iterator(g.dumpDir), {});
  EXPECT_TRUE(WaitFor([&] { return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(g.dumpDir), {})) > before + 3; }, 5000));
  EXPECT_TRUE(platform::IsProcessRunning(g.pid));
}

struct Variant {
  const char* name;
  int w, h;
  std::vector<std::string> args;
  std::vector<int> description;
};

TEST_F(Dx9Capture, VariantsAreDescribedAndCapturedAsPresented) {
  const Variant variants[] = {
      {"multisampled", 1024, 600, {"--multisample", "4"}, {1024, 600, 1024, 600, 32, 22}},
      {"source rectangle", 1024, 768, {"--source-rect", "0,0,800,600"}, {1024, 768, 800, 600, 32, 22}},
      {"16-bit, padded pitch", 1000, 700, {"--format", "r5g6b5"}, {1000, 700, 1000, 700, 32, 23}},
      {"10-bit", 1000, 700, {"--format", "a2r10g10b10"}, {1000, 700, 1000, 700, 32, 31}},
      {"PresentEx", 1000, 600, {"--present", "ex"}, {1000, 600, 1000, 600, 32, 22}},
      {"swap chain", 1000, 600, {"--present", "swapchain", "--format", "a8r8g8b8"}, {1000, 600, 1000, 600, 32, 21}},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    Game g;
    ASSERT_TRUE(StartGame(g, v.w, v.h, v.args));
    ASSERT_TRUE(WH_Install(g.hwnd));
    ASSERT_TRUE(WaitDescription(v.description)) << DebugText();
    EXPECT_EQ(GetGameHookType(), GAME_HOOK_DX9);
    Frame f;
    ASSERT_TRUE(Grab(&f));
    ASSERT_GE(f.Stamp(), 0) << "converted to 32-bit colour and readable";
    Dump d;
    ASSERT_TRUE(ReadDump(g, f.Stamp(), v.w, v.h, &d));
    // The demo's dump holds the whole back buffer; the capture the source rectangle at its corner.
    ExpectPresentedFrame(f, d, f.h / 4, v.name);
    ASSERT_TRUE(WH_Uninstall());
    EXPECT_TRUE(WaitFor([&] { return !Mapped(g.pid, "libGlint32.so"); }, 10000));
  }
}

TEST_F(Dx9Capture, UnknownLibraryVersionFallsBackToWindowCapture) {
  // A table without our library's row.
  tmp.write("table.txt", "6.3.9600.17415 0x21F20 0x32940 0xE0F80\n");
  const std::string table = tmp.file("table.txt");
  setenv("ORV_GLINT32_D3D9_TABLE", table.c_str(), 1);
  Game g;
  ASSERT_TRUE(StartGame(g, 1024, 600));
  ASSERT_TRUE(WH_Install(g.hwnd));
  ASSERT_TRUE(WaitFor([] { return GetGameHookType() == GAME_HOOK_GDI; }, 10000)) << DebugText();
  EXPECT_TRUE(Debug("win8.1 D3D9.dll version is not support.\r\n"));
  EXPECT_TRUE(Debug("Successful to hook by GDI!"));
  EXPECT_TRUE(WaitDescription({1024, 600, 1024, 600, 24, 20}));
  const std::vector<uint8_t> original = ReadFileCode(Bin("libd3d9.so"), kOrvD3D9Offsets.endScene, 16);
  EXPECT_EQ(ReadMemory(g.pid, MappedBase(g.pid, "libd3d9.so") + kOrvD3D9Offsets.endScene, 16), original)
      << "nothing patched";
}

TEST_F(Dx9Capture, ChatLinesAndOnlineCountArePresentedNotCaptured) {
  testbed::RoomServer server;
  ASSERT_TRUE(server.ok());
  Json::Value room;
  room["online"] = 4321;
  room["from"] = 1;
  room["next"] = 1;
  for (int i = 0; i < 3; ++i) room["msgs"].append(roomtest::ChatEntry("chat", "viewer" + std::to_string(i), 12, "hello"));
  ASSERT_TRUE(server.SetRoom(room));
  SetRoomID(u"777");
  SetRoomOnlineDomain(server.host().c_str());
  SetRoomMsgDomain(server.host().c_str());
  SetAllItemDomain(server.host().c_str());

  Game g;
  ASSERT_TRUE(StartGame(g, 1280, 720));
  ASSERT_TRUE(WH_Install(g.hwnd));
  ASSERT_TRUE(WaitDescription({1280, 720, 1280, 720, 32, 22})) << DebugText();
  EnableChat(1);
  // Chat lines start at a quarter of the height; names are drawn in 0xFF1A92FF.
  auto nameBlue = [](const uint8_t* p) { return p[2] < 60 && p[1] > 110 && p[1] < 180 && p[0] > 220; };
  auto blueInChat = [&](const auto& image) {
    int n = 0;
    for (int y = 180; y < 260; ++y)
      for (int x = 0; x < 400; ++x) n += nameBlue(image.Pixel(x, y));
    return n;
  };
  Frame f;
  Dump d;
  bool shown = false;
  for (int i = 0; i < 60 && !shown; ++i) {
    ASSERT_TRUE(Grab(&f));
    ASSERT_GE(f.Stamp(), 0);
    ASSERT_TRUE(ReadDump(g, f.Stamp(), 1280, 720, &d));
    EXPECT_EQ(blueInChat(f), 0) << "chat lines never reach the captured block";
    shown = blueInChat(d) > 20;
    if (!shown) usleep(200 * 1000);
  }
  EXPECT_TRUE(shown) << "a chat line appears in the presented frames";
  ExpectPresentedFrame(f, d, 400, "with chat");
  // The status block now has the online line: more overlay pixels than the two lines before.
  EXPECT_GT(Differences(f, d, 0, 30, 200, 60), 10) << "online count line";
  // The fetch thread's texts reach the library's debug output.
  EXPECT_TRUE(Debug("Enter GetChatMsgThread\r\n"));
  EXPECT_TRUE(Debug("g_szRoomID:"));
  EXPECT_TRUE(Debug("Room msg info request the respone information successful.\n"));
  EXPECT_TRUE(Debug("Room online count request respone information successful.\n"));

  // Chat off empties the display list: switched on again (the room has nothing new), the old
  // lines do not come back.
  EnableChat(0);
  ASSERT_TRUE(Grab(&f));  // served by a frame presented with the chat off
  EnableChat(1);
  ASSERT_TRUE(Grab(&f));
  ASSERT_GE(f.Stamp(), 0);
  ASSERT_TRUE(ReadDump(g, f.Stamp(), 1280, 720, &d));
  EXPECT_EQ(blueInChat(d), 0) << "lines from before the chat was switched off";

  // Uninstall and install at once (the library stays loaded): the old fetch ends with the old
  // install and, chat still enabled, a new one starts.
  auto count = [&](const std::string& text) {
    const std::string all = DebugText();
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  };
  // The switch off and on above ended one fetch and started another.
  ASSERT_TRUE(WaitFor([&] { return count("Exit GetChatMsgThread") >= 1 && count("Enter GetChatMsgThread\r\n") >= 2; },
                      10000));
  const size_t entered = count("Enter GetChatMsgThread\r\n"), exited = count("Exit GetChatMsgThread");
  kill(g.pid, SIGSTOP);
  ASSERT_TRUE(WH_Uninstall());
  ASSERT_TRUE(WH_Install(g.hwnd));
  kill(g.pid, SIGCONT);
  EXPECT_TRUE(WaitFor([&] { return count("Exit GetChatMsgThread") > exited; }, 10000)) << DebugText();
  EXPECT_TRUE(WaitFor([&] { return count("Enter GetChatMsgThread\r\n") > entered; }, 10000))
      << "the fetch starts again after a new install";
  EnableChat(0);
  ASSERT_TRUE(WH_Uninstall());
  EXPECT_TRUE(WaitFor([&] { return !Mapped(g.pid, "libGlint32.so"); }, 10000))
      << "the fetch thread lets the library go";
  EXPECT_TRUE(platform::IsProcessRunning(g.pid));
}

}  // namespace
