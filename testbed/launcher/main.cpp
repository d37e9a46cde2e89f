// A game launcher: shows its own window, starts the game after a while and keeps running.
//   orv_demo_launcher [--width W] [--height H] [--x X] [--y Y] [--title T] [--color RRGGBB]
//                     [--after SECONDS] [--game NAME] [--seconds N] [--log FILE] [-- GAME ARGS...]
// The game is NAME (default orv_d3d9_demo) in the launcher's own folder. --after -1 never starts
// it. The launcher ends after --seconds (default 120) or on WM_CLOSE.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/module.h"
#include "platform/win/process.h"
#include "platform/window/capture.h"
#include "platform/window/window.h"

using namespace platform;

namespace {

struct Options {
  int width = 640, height = 480, x = 0, y = 0;
  std::string title = "Orv Demo Launcher", game = "orv_d3d9_demo", logPath;
  long color = 0x2050A0;
  double after = 2, seconds = 120;
  std::vector<std::string> gameArgs;
};

Options g_opt;
FILE* g_log = nullptr;
std::vector<BYTE> g_pixels;
WindowPresenter g_presenter;
pid_t g_game = 0;
int g_ticks = 0;
constexpr uintptr_t kTimer = 1;
constexpr UINT kTickMs = 100;

void Log(const char* fmt, long long a = 0, long long b = 0) {
  if (!g_log) return;
  std::fprintf(g_log, fmt, a, b);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

void Render(HWND hwnd) {
  RECT rc;
  if (!GetClientRect(hwnd, &rc) || rc.right <= 0 || rc.bottom <= 0) return;
  const int w = rc.right, h = rc.bottom;
  g_pixels.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < g_pixels.size(); i += 4) {
    g_pixels[i] = g_opt.color & 0xFF;
    g_pixels[i + 1] = (g_opt.color >> 8) & 0xFF;
    g_pixels[i + 2] = (g_opt.color >> 16) & 0xFF;
    g_pixels[i + 3] = 0xFF;
  }
  ImageView view;
  view.bits = g_pixels.data();
  view.width = w;
  view.height = h;
  view.bitCount = 32;
  view.bottomUp = false;
  g_presenter.Present(view);
}

void Tick(HWND hwnd) {
  ++g_ticks;
  const double now = g_ticks * kTickMs / 1000.0;
  if (g_opt.after >= 0 && g_game == 0 && now >= g_opt.after) {
    std::string error;
    g_game = StartProcess(GetProgramFolder() + g_opt.game, g_opt.gameArgs, std::string(), &error);
    if (g_game <= 0) {
      std::fprintf(stderr, "cannot start %s: %s\n", g_opt.game.c_str(), error.c_str());
      g_game = -1;
    } else {
      Log("game %lld", g_game);
    }
  }
  int code = 0;
  if (g_game > 0 && WaitForProcessExit(g_game, 0, &code)) {
    Log("game-exit %lld", code);
    g_game = -1;
  }
  if (now >= g_opt.seconds) DestroyWindow(hwnd);
  else Render(hwnd);
}

LRESULT LauncherProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      Render(hwnd);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_TIMER:
      if (wp == kTimer) Tick(hwnd);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, kTimer);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

bool Arg(int& i, int argc, char** argv, const char* name, std::string* out) {
  if (std::strcmp(argv[i], name) != 0 || i + 1 >= argc) return false;
  *out = argv[++i];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string v;
    if (std::strcmp(argv[i], "--") == 0) {
      g_opt.gameArgs.assign(argv + i + 1, argv + argc);
      break;
    }
    if (Arg(i, argc, argv, "--width", &v)) g_opt.width = std::atoi(v.c_str());
    else if (Arg(i, argc, argv, "--height", &v)) g_opt.height = std::atoi(v.c_str());
    else if (Arg(i, argc, argv, "--x", &v)) g_opt.x = std::atoi(v.c_str());
    else if (Arg(i, argc, argv, "--y", &v)) g_opt.y = std::atoi(v.c_str());
    else if (Arg(i, argc, argv, "--title", &v)) g_opt.title = v;
    else if (Arg(i, argc, argv, "--color", &v)) g_opt.color = std::strtol(v.c_str(), nullptr, 16);
    else if (Arg(i, argc, argv, "--after", &v)) g_opt.after = std::atof(v.c_str());
    else if (Arg(i, argc, argv, "--game", &v)) g_opt.game = v;
    else if (Arg(i, argc, argv, "--seconds", &v)) g_opt.seconds = std::atof(v.c_str());
    else if (Arg(i, argc, argv, "--log", &v)) g_opt.logPath = v;
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (g_opt.width <= 0 || g_opt.height <= 0 || g_opt.game.empty() || g_opt.game.find('/') != std::string::npos) {
    std::fprintf(stderr, "bad size or game name\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  if (!g_opt.logPath.empty()) g_log = std::fopen(g_opt.logPath.c_str(), "a");

  WNDCLASS wc;
  wc.lpfnWndProc = LauncherProc;
  wc.lpszClassName = "OrvDemoLauncher";
  RegisterClass(wc);
  HWND hwnd = CreateWindowEx(0, wc.lpszClassName, g_opt.title, WS_OVERLAPPEDWINDOW, g_opt.x, g_opt.y, g_opt.width,
                             g_opt.height);
  if (!hwnd) {
    std::fprintf(stderr, "no window (is DISPLAY set?)\n");
    return 1;
  }
  g_presenter.Init(hwnd);
  ShowWindow(hwnd, SW_SHOW);
  SetTimer(hwnd, kTimer, kTickMs);
  Render(hwnd);
  Log("ready %lld %lld", hwnd, getpid());
  MSG msg;
  int rc;
  while ((rc = GetMessage(&msg, 0, 0, 0)) > 0) DispatchMessage(&msg);
  Log("exit");
  return rc < 0 ? 1 : 0;
}
