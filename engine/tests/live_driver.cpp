// Hosts the engine as the main program does, for the end-to-end runs with the real encoder:
// copied as "OrvLive" into a private program folder (with OrvEncoder, its libraries,
// MivLiveCodec.ini and Services.ini). The scene is one full-size layer over an in-process
// preview surface. Commands on stdin, one answer line each ("hello" first):
//   scene RRGGBB                     -> result of adding a layer of that colour
//   mover RRGGBB                     -> result of adding a small layer that keeps moving
//   window XID                       -> result of adding the real region layer on that X window
//   game NAME                        -> result of adding the real game layer on the named game
//   gamestatus                       -> the game layer's last status report (-1: none yet)
//   picture X Y W H FILE             -> result of adding a real picture layer over that rectangle
//   text X Y W H SIZE RRGGBB TEXT    -> result of adding a real text layer over that rectangle
//   video PATH                       -> result of adding the real video-file layer playing PATH
//   setting TYPE FORMAT RES FPS PATH -> UpdateGlobalSetting, then InitLiveRecord's result
//   start | stop                     -> result and milliseconds taken
//   restart RES                      -> Stop, the setting at RES, Start: results and the gap in ms
//   status | speed                   -> result and value
//   bgvol V | micvol V               -> result
//   select IP KBPS                   -> the upload server and its known speed
//   pid                              -> the encoder's pid (0: none)
//   cpu                              -> CPU seconds of ended children (the encoders), user + sys
// At the end of input it stops and frees the engine.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "base/log/AppLog.h"
#include "engine/OrvLiveAdmin.h"
#include "engine/SourceManager.h"
#include "engine/SpeedTest.h"
#include "engine/layers/LayerFactory.h"
#include "engine/tests/support/TestLayers.h"
#include "platform/win/module.h"
#include "platform/win/text.h"
#include "platform/window/surface.h"

namespace {

using Clock = std::chrono::steady_clock;

enginetest::CTestLayerFactory g_factory;
std::atomic<bool> g_realRegion{false};
std::atomic<int> g_gameStatus{-1};

int GameStatus(int nStatus) {
  g_gameStatus = nStatus;
  return 0;
}

// Test layers, except the region layer once a real window was asked for, and the real game,
// picture, text and video-file layers.
class CDriverLayerFactory : public ILayerFactory {
 public:
  int CreateLayer(int nType, std::unique_ptr<CLayerBase>* ppLayer) override {
    if ((nType == LAYER_REGION && g_realRegion) || nType == LAYER_GAME || nType == LAYER_PICTURE ||
        nType == LAYER_TEXT || nType == LAYER_VIDEO)
      return DefaultLayerFactory()->CreateLayer(nType, ppLayer);
    return g_factory.CreateLayer(nType, ppLayer);
  }
} g_driverFactory;

CSourceControlManager* MakeManager() { return new CSourceManager(&g_driverFactory); }

HWND Surface(RECT rc) {
  platform::SurfaceInfo info;
  info.screenRect = rc;
  info.clientRect = rc;
  info.className = "EngineLiveDriver";
  return platform::RegisterSurface(info);
}

// The rest of a command line, without leading blanks and the line end.
std::string RestOfLine(std::istream& s) {
  std::string rest;
  std::getline(s >> std::ws, rest);
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
  return rest;
}

long Ms(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

int main() {
  // The encoder finds its libraries (and with them their settings) in its own folder.
  unsetenv("LD_LIBRARY_PATH");
  // Children (the encoder) must not hold the command pipes.
  const int in = fcntl(0, F_DUPFD_CLOEXEC, 3), out = fcntl(1, F_DUPFD_CLOEXEC, 3);
  const int devnull = open("/dev/null", O_RDWR);
  dup2(devnull, 0);
  dup2(devnull, 1);
  FILE* cmds = fdopen(in, "r");
  FILE* answers = fdopen(out, "w");
  if (!cmds || !answers) return 2;

  const std::string prog = platform::GetProgramFolder();
  g_AppLog.Open("OrvLiveAdmin.log", "dolog_1.txt", (prog + "Log/").c_str(), 8u << 20, 2, 50, 3, prog);
  auto admin = std::make_unique<COrvLiveAdmin>(MakeManager);
  const RECT area{0, 0, 640, 360};
  const HWND bg = Surface(area);
  SOURCEMANAGERPARAM param{bg, 0};
  admin->InitSourceManager(&param);
  LIVERECORDSETTING setting{};
  setting.Volume = VOLUME{1.0, 1.0};

  auto apply = [&]() {
    admin->UpdateGlobalSetting(&setting.GlobalSetting);
    return admin->InitLiveRecord(&setting);
  };

  std::thread mover;
  std::atomic<bool> stopMover{false};
  std::fprintf(answers, "hello\n");
  std::fflush(answers);
  char line[2048];
  while (std::fgets(line, sizeof line, cmds)) {
    std::istringstream s(line);
    std::string cmd;
    s >> cmd;
    std::ostringstream reply;
    // A layer of the colour read from the command, over `rc` of the preview; its window.
    auto addLayer = [&](RECT rc) {
      std::string hex;
      s >> hex;
      const unsigned long rgb = std::strtoul(hex.c_str(), nullptr, 16);
      g_factory.config[LAYER_REGION] =
          enginetest::TestLayerConfig{.nSrcWidth = static_cast<int>(rc.right - rc.left),
                                      .nSrcHeight = static_cast<int>(rc.bottom - rc.top),
                                      .color = RGB((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255)};
      REGIONSOURCEINFO r{};
      r.hBgWnd = bg;
      r.hLayerWnd = Surface(rc);
      reply << admin->AddRegionSource(&r);
      return r.hLayerWnd;
    };
    if (cmd == "scene") {
      addLayer(area);
    } else if (cmd == "window") {
      unsigned long long xid = 0;
      s >> xid;
      g_realRegion = true;
      REGIONSOURCEINFO r{};
      r.hBgWnd = bg;
      r.hLayerWnd = Surface(area);
      r.hWnd = static_cast<HWND>(xid);
      reply << admin->AddRegionSource(&r);
    } else if (cmd == "game") {
      const std::string game = RestOfLine(s);
      GAMESOURCEINFO g{};
      g.hBgWnd = bg;
      g.hLayerWnd = Surface(area);
      platform::WStrCopy(g.szGameName, 30, platform::Utf8ToUtf16(game));
      g.pfnCallback = &GameStatus;
      reply << admin->AddGameSource(&g);
    } else if (cmd == "gamestatus") {
      reply << g_gameStatus.load();
    } else if (cmd == "picture" || cmd == "text") {
      int x = 0, y = 0, w = 0, h = 0;
      s >> x >> y >> w >> h;
      const HWND wnd = Surface(RECT{x, y, x + w, y + h});
      if (cmd == "picture") {
        std::string file;
        s >> file;
        PICTURESOURCEINFO p{};
        p.hBgWnd = bg;
        p.hLayerWnd = wnd;
        platform::WStrCopy(p.szPictureFile, 512, platform::Utf8ToUtf16(file));
        reply << admin->AddPicSource(&p);
      } else {
        DWORD size = 0;
        std::string hex, text;
        s >> size >> hex;
        text = RestOfLine(s);
        const unsigned long rgb = std::strtoul(hex.c_str(), nullptr, 16);
        TEXTSOURCEINFO t{};
        t.hBgWnd = bg;
        t.hLayerWnd = wnd;
        platform::WStrCopy(t.szText, 512, platform::Utf8ToUtf16(text));
        platform::WStrCopy(t.szTextStyle, 30, u"DejaVu Sans");
        t.dwTextSize = size;
        t.dwTextColor = RGB((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
        t.bBold = TRUE;
        reply << admin->AddTextSource(&t);
      }
    } else if (cmd == "video") {
      const std::string path = RestOfLine(s);
      VIDEOSOURCEINFO v{};
      v.hBgWnd = bg;
      v.hLayerWnd = Surface(area);
      platform::WStrCopy(v.szFileName, 512, platform::Utf8ToUtf16(path));
      reply << admin->AddVideoSource(&v);
    } else if (cmd == "mover" && !mover.joinable()) {
      const HWND wnd = addLayer(RECT{0, 0, 160, 90});
      mover = std::thread([wnd, &stopMover] {
        for (int x = 0, y = 0, dx = 7, dy = 3; !stopMover; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
          if (x + dx < 0 || x + dx > 480) dx = -dx;
          if (y + dy < 0 || y + dy > 270) dy = -dy;
          x += dx;
          y += dy;
          const RECT rc{x, y, x + 160, y + 90};
          platform::UpdateSurface(wnd, rc, rc, true, false);
        }
      });
    } else if (cmd == "setting") {
      int type = 0, format = 0, res = 0, fps = 0;
      std::string path;
      s >> type >> format >> res >> fps >> path;
      setting.LiveRecordInfo.LiveRecordType = type;
      setting.LiveRecordInfo.LiveReleaseType = 0;
      platform::WStrCopy(setting.UserInfo.szMiv, 30, u"10001");
      setting.UserInfo.StreamID = 4242;
      setting.GlobalSetting.VideoSetting = VIDEOSETTINGINFO{fps, res, 0, 0, 0};
      setting.GlobalSetting.SaveSetting.VideoSaveFormat = format;
      platform::WStrCopy(setting.GlobalSetting.SaveSetting.VideoSavePath, 512, platform::Utf8ToUtf16(path));
      reply << apply();
    } else if (cmd == "start" || cmd == "stop") {
      const auto t0 = Clock::now();
      const int r = cmd == "start" ? admin->Start() : admin->Stop();
      reply << r << " " << Ms(t0);
    } else if (cmd == "restart") {
      int res = 0;
      s >> res;
      const int stopped = admin->Stop();
      const auto t0 = Clock::now();
      setting.GlobalSetting.VideoSetting.Resolution = res;
      const int accepted = apply();
      const long gap = Ms(t0);
      reply << stopped << " " << accepted << " " << admin->Start() << " " << gap;
    } else if (cmd == "status") {
      DWORD status = 0;
      const int r = admin->GetCurUploadStatus(&status);
      reply << r << " " << status;
    } else if (cmd == "speed") {
      int speed = 0;
      const int r = admin->GetCurUploadSpeed(&speed);
      reply << r << " " << speed;
    } else if (cmd == "bgvol" || cmd == "micvol") {
      float v = 0;
      s >> v;
      reply << (cmd == "bgvol" ? admin->SetBgAudioVolume(v) : admin->SetMicrophoneVolume(v));
    } else if (cmd == "select") {
      std::string ip;
      DWORD kbps = 0;
      s >> ip >> kbps;
      UploadServers().Select(ip, kbps);
      reply << 0;
    } else if (cmd == "pid") {
      reply << admin->EncoderPid();
    } else if (cmd == "cpu") {
      admin->EncoderRunning();  // reaps an ended encoder
      rusage ru{};
      getrusage(RUSAGE_CHILDREN, &ru);
      reply << ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    } else {
      reply << "unknown";
    }
    std::fprintf(answers, "%s\n", reply.str().c_str());
    std::fflush(answers);
  }
  stopMover = true;
  if (mover.joinable()) mover.join();
  admin->Stop();
  admin.reset();
  return 0;
}
