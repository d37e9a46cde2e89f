// The source control manager on test layers: adding, deleting, updating, ordering, keep-ratio,
// pausing and resuming, the live status of the game layers in the hook library's shared state,
// the game-layer operations, the start-up and the destruction, and the same through
// IOrvLiveAdmin.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "engine/OrvLiveAdmin.h"
#include "engine/SourceManager.h"
#include "engine/tests/support/TestEnv.h"
#include "engine/tests/support/TestLayers.h"
#include "hook/SharedBlock.h"

using namespace enginetest;
using Clock = std::chrono::steady_clock;

namespace {

HOOK_SHARED_STATE* HookState() {
  static GLINT_SHARED_BLOCK* b = glint::MapSharedBlock(glint::SharedBlockName());
  return b ? &b->state : nullptr;
}

template <class R>
R Record(HWND bg, HWND layer) {
  R r{};
  r.hBgWnd = bg;
  r.hLayerWnd = layer;
  return r;
}

class SourceManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    OpenTestLog();
    SetSettings(4, 4);  // 30 fps, 1280 x 720
    ASSERT_NE(HookState(), nullptr);
    for (int i = 0; i < 8; ++i)
      layers.push_back(std::make_unique<TestSurface>(RECT{110 + 20 * i, 110, 270 + 20 * i, 200}));
  }
  HWND L(int i) { return layers[i]->Hwnd(); }
  // The list as "type:window-index" texts.
  std::vector<std::string> List(CSourceManager& m) {
    std::vector<std::string> out;
    m.ForEachLayer([&](int nType, CLayerBase* layer) {
      HWND w = layer->GetLayerWnd();
      int idx = -1;
      for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i]->Hwnd() == w) idx = static_cast<int>(i);
      out.push_back(std::to_string(nType) + ":" + std::to_string(idx));
    });
    return out;
  }
  int AddOfType(CSourceManager& m, int nType, HWND layer) {
    const HWND b = bg.Hwnd();
    switch (nType) {
      case LAYER_GAME: { auto r = Record<GAMESOURCEINFO>(b, layer); return m.AddGameSource(&r); }
      case LAYER_REGION: { auto r = Record<REGIONSOURCEINFO>(b, layer); return m.AddRegionSource(&r); }
      case LAYER_VIDEO: { auto r = Record<VIDEOSOURCEINFO>(b, layer); return m.AddVideoSource(&r); }
      case LAYER_TEXT: { auto r = Record<TEXTSOURCEINFO>(b, layer); return m.AddTextSource(&r); }
      case LAYER_PICTURE: { auto r = Record<PICTURESOURCEINFO>(b, layer); return m.AddPicSource(&r); }
      case LAYER_CAMERA: { auto r = Record<CAMERASOURCEINFO>(b, layer); return m.AddCameraSource(&r); }
    }
    return -100;
  }
  CLayerBase* Find(CSourceManager& m, HWND w) {
    CLayerBase* found = nullptr;
    m.ForEachLayer([&](int, CLayerBase* l) {
      if (!found && l->GetLayerWnd() == w) found = l;
    });
    return found;
  }

  TestSurface bg{RECT{100, 100, 740, 460}};  // 640 x 360
  std::vector<std::unique_ptr<TestSurface>> layers;
  CTestLayerFactory factory;
};

using Strings = std::vector<std::string>;

TEST_F(SourceManagerTest, AddAndDeleteKeepTheListInOrder) {
  CSourceManager m(&factory);
  for (int t = LAYER_GAME; t <= LAYER_CAMERA; ++t) ASSERT_EQ(AddOfType(m, t, L(t - 1)), 0) << t;
  EXPECT_EQ(List(m), (Strings{"1:0", "2:1", "3:2", "4:3", "5:4", "6:5"}));
  EXPECT_TRUE(LogHas("CSourceControlManager::AddPicSource success."));
  EXPECT_TRUE(LogHas("CSourceControlManager::AddCameraSource. success"));

  struct Step {
    HWND wnd;
    int expect;
    Strings after;
    const char* line;
  };
  const Step steps[] = {
      {L(2), 0, {"1:0", "2:1", "4:3", "5:4", "6:5"}, "CSourceControlManager::DelSource Del Video Source."},
      {L(2), -1, {"1:0", "2:1", "4:3", "5:4", "6:5"}, nullptr},
      {L(7), -1, {"1:0", "2:1", "4:3", "5:4", "6:5"}, nullptr},
      {L(0), 0, {"2:1", "4:3", "5:4", "6:5"}, "CSourceControlManager::DelSource Del Game Source."},
      {L(5), 0, {"2:1", "4:3", "5:4"}, "CSourceControlManager::DelSource Del Camera Source."},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(m.DelSource(s.wnd), s.expect);
    EXPECT_EQ(List(m), s.after);
    if (s.line) {
      EXPECT_TRUE(LogHas(s.line)) << s.line;
    }
  }
  EXPECT_EQ(factory.stats->nDestroyed.load(), 3);  // deleting destroys the layer
  EXPECT_EQ(factory.stats->nAlive.load(), 3);
}

TEST_F(SourceManagerTest, ARefusedLayerLeavesTheListAsItWas) {
  CSourceManager m(&factory);
  ASSERT_EQ(AddOfType(m, LAYER_REGION, L(0)), 0);
  ASSERT_EQ(AddOfType(m, LAYER_TEXT, L(1)), 0);
  const Strings before = List(m);
  struct Case {
    const char* name;
    int nType;
    TestLayerConfig cfg;
    HWND layerWnd;
    int expect;
  };
  const Case cases[] = {
      {"the type's own code", LAYER_PICTURE, TestLayerConfig{.nSetInfoResult = -35}, L(2), -35},
      {"the game's own code", LAYER_GAME, TestLayerConfig{.nSetInfoResult = -32}, L(2), -32},
      {"layer window without rectangle", LAYER_CAMERA, TestLayerConfig{}, 0x80FFFFF0u, -29},
      {"out of memory", LAYER_VIDEO, TestLayerConfig{.nCreateResult = -8}, L(2), -8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    factory.config[c.nType] = c.cfg;
    const int aliveBefore = factory.stats->nAlive.load();
    EXPECT_EQ(AddOfType(m, c.nType, c.layerWnd), c.expect);
    EXPECT_EQ(List(m), before);
    EXPECT_EQ(factory.stats->nAlive.load(), aliveBefore);  // the new layer is gone again
  }
  EXPECT_EQ(m.AddRegionSource(nullptr), -7);
  EXPECT_EQ(m.AddGameSource(nullptr), -7);
  EXPECT_EQ(List(m), before);
}

TEST_F(SourceManagerTest, ALayerIsDestroyedOutsideTheListLock) {
  factory.config[LAYER_CAMERA] = TestLayerConfig{.nDestroyDelayMs = 1500};
  CSourceManager m(&factory);
  SOURCEMANAGERPARAM p{bg.Hwnd(), layers[7]->Hwnd()};
  ASSERT_EQ(m.InitSourceManager(&p), 0);
  ASSERT_EQ(AddOfType(m, LAYER_CAMERA, L(0)), 0);
  ASSERT_EQ(AddOfType(m, LAYER_REGION, L(1)), 0);
  std::thread del([&] { EXPECT_EQ(m.DelSource(L(0)), 0); });
  ASSERT_TRUE(WaitFor([&] { return factory.stats->Has("destroying CTestCameraLayer"); }));
  // While the layer is still being destroyed, the list and the compositor go on.
  auto t0 = Clock::now();
  EXPECT_EQ(List(m), (Strings{"2:1"}));
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
  const unsigned frames = m.OverlayFrames();
  EXPECT_TRUE(WaitFor([&] { return m.OverlayFrames() >= frames + 3; }, 1000));
  EXPECT_FALSE(factory.stats->Has("destroy CTestCameraLayer"));
  del.join();
  EXPECT_TRUE(factory.stats->Has("destroy CTestCameraLayer"));
}

TEST_F(SourceManagerTest, ALayerWhoseStartFailedStaysAndCanBeRemoved) {
  factory.config[LAYER_PICTURE] = TestLayerConfig{.bStartFails = true};
  CSourceManager m(&factory);
  ASSERT_EQ(AddOfType(m, LAYER_PICTURE, L(0)), 0);
  EXPECT_EQ(List(m), (Strings{"5:0"}));
  EXPECT_FALSE(Find(m, L(0))->IsFrameThreadRunning());
  EXPECT_EQ(m.DelSource(L(0)), 0);
  EXPECT_TRUE(List(m).empty());
}

TEST_F(SourceManagerTest, UpdateFindsTheLayerOfItsTypeAndReturnsTheLayersResult) {
  CSourceManager m(&factory);
  ASSERT_EQ(AddOfType(m, LAYER_REGION, L(0)), 0);
  ASSERT_EQ(AddOfType(m, LAYER_TEXT, L(1)), 0);
  auto region = Record<REGIONSOURCEINFO>(bg.Hwnd(), L(0));
  region.left = 7;
  EXPECT_EQ(m.UpdateRegionSource(&region), 0);
  REGIONSOURCEINFO kept{};
  ASSERT_TRUE(static_cast<CLayerSource<REGIONSOURCEINFO>*>(Find(m, L(0)))->GetInfo(&kept));
  EXPECT_EQ(kept.left, 7);
  // A record the layer refuses: its code, the old record stays.
  region.left = 9;
  region.hBgWnd = 0;
  EXPECT_EQ(m.UpdateRegionSource(&region), -28);
  ASSERT_TRUE(static_cast<CLayerSource<REGIONSOURCEINFO>*>(Find(m, L(0)))->GetInfo(&kept));
  EXPECT_EQ(kept.left, 7);
  // Another type's window, an unknown window, NULL.
  auto video = Record<VIDEOSOURCEINFO>(bg.Hwnd(), L(1));
  EXPECT_EQ(m.UpdateVideoSource(&video), -1);
  auto text = Record<TEXTSOURCEINFO>(bg.Hwnd(), L(5));
  EXPECT_EQ(m.UpdateTextSource(&text), -1);
  EXPECT_EQ(m.UpdateCameraSource(nullptr), -7);
  EXPECT_EQ(List(m), (Strings{"2:0", "4:1"}));
}

TEST_F(SourceManagerTest, TwoLayersWithOneWindowActOnTheFirst) {
  CSourceManager m(&factory);
  ASSERT_EQ(AddOfType(m, LAYER_REGION, L(0)), 0);
  ASSERT_EQ(AddOfType(m, LAYER_PICTURE, L(0)), 0);
  EXPECT_EQ(m.SetSourceKeepRatio(L(0), 0), 0);
  std::vector<BOOL> flags;
  m.ForEachLayer([&](int, CLayerBase* l) { flags.push_back(l->GetKeepRatio()); });
  EXPECT_EQ(flags, (std::vector<BOOL>{0, 1}));
  EXPECT_EQ(m.DelSource(L(0)), 0);
  EXPECT_EQ(List(m), (Strings{"5:0"}));
}

TEST_F(SourceManagerTest, ChangeSourceOrderMovesOneStep) {
  struct Case {
    int who;
    int direction;
    int expect;
    Strings after;
  };
  const Case cases[] = {
      {1, 1, 0, {"4:1", "2:0", "5:2"}},   // down: drawn earlier
      {1, 0, 0, {"2:0", "5:2", "4:1"}},   // up
      {0, 1, 0, {"2:0", "4:1", "5:2"}},   // the first does not move down
      {2, 0, 0, {"2:0", "4:1", "5:2"}},   // the last does not move up
      {1, 2, 0, {"2:0", "4:1", "5:2"}},   // any other direction: nothing
      {1, -1, 0, {"2:0", "4:1", "5:2"}},
      {6, 1, -1, {"2:0", "4:1", "5:2"}},  // no such layer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layer " << c.who << " direction " << c.direction);
    CSourceManager m(&factory);
    ASSERT_EQ(AddOfType(m, LAYER_REGION, L(0)), 0);
    ASSERT_EQ(AddOfType(m, LAYER_TEXT, L(1)), 0);
    ASSERT_EQ(AddOfType(m, LAYER_PICTURE, L(2)), 0);
    EXPECT_EQ(m.ChangeSourceOrder(L(c.who), c.direction), c.expect);
    EXPECT_EQ(List(m), c.after);
  }
}

TEST_F(SourceManagerTest, KeepRatioFlags) {
  CSourceManager m(&factory);
  EXPECT_EQ(m.SetGameKeepRatio(0), -1);
  ASSERT_EQ(AddOfType(m, LAYER_TEXT, L(0)), 0);
  ASSERT_EQ(AddOfType(m, LAYER_CAMERA, L(1)), 0);
  EXPECT_EQ(m.SetSourceKeepRatio(L(0), 0), 0);  // text: found, no flag
  EXPECT_EQ(Find(m, L(0))->GetKeepRatio(), 1);
  EXPECT_EQ(m.SetSourceKeepRatio(L(1), 0), 0);
  EXPECT_EQ(Find(m, L(1))->GetKeepRatio(), 0);
  EXPECT_EQ(m.SetSourceKeepRatio(L(4), 0), -1);
  // A game layer takes the opposite of GameFullFill when added, then SetGameKeepRatio.
  SetSettings(4, 4, 1);
  ASSERT_EQ(AddOfType(m, LAYER_GAME, L(2)), 0);
  EXPECT_EQ(Find(m, L(2))->GetKeepRatio(), 0);
  EXPECT_EQ(m.SetGameKeepRatio(1), 0);
  EXPECT_EQ(Find(m, L(2))->GetKeepRatio(), 1);
}

TEST_F(SourceManagerTest, PauseFreezesEveryLayerAndResumeReleasesThem) {
  CSourceManager m(&factory);
  for (int t : {LAYER_GAME, LAYER_REGION, LAYER_TEXT, LAYER_CAMERA}) ASSERT_EQ(AddOfType(m, t, L(t)), 0);
  ASSERT_TRUE(WaitFor([&] {
    bool all = true;
    m.ForEachLayer([&](int, CLayerBase* l) { all = all && l->FramesProduced() >= 2; });
    return all;
  }));
  std::vector<int> before;
  m.ForEachLayer([&](int, CLayerBase* l) { before.push_back(l->GetPositions().nFrameLeft); });
  EXPECT_EQ(m.PauseAllSource(), 0);
  for (int t : {LAYER_GAME, LAYER_REGION, LAYER_TEXT, LAYER_CAMERA}) layers[t]->Move(RECT{400, 300, 560, 390});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<int> paused;
  m.ForEachLayer([&](int, CLayerBase* l) { paused.push_back(l->GetPositions().nFrameLeft); });
  EXPECT_EQ(paused, before);
  EXPECT_EQ(m.ResumeAllSource(), 0);
  EXPECT_TRUE(WaitFor([&] {
    bool all = true;
    m.ForEachLayer([&](int, CLayerBase* l) { all = all && l->GetPositions().nFrameLeft == 599; });
    return all;
  }));
}

TEST_F(SourceManagerTest, PauseAllSourceIsBoundedByLayersThatDoNotAnswer) {
  CSourceManager m(&factory);
  factory.config[LAYER_PICTURE] = TestLayerConfig{.bStartFails = true};  // no frame thread
  ASSERT_EQ(AddOfType(m, LAYER_PICTURE, L(0)), 0);
  auto t0 = Clock::now();
  EXPECT_EQ(m.PauseAllSource(), 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(CLayerBase::kPauseWaitMs / 2));  // nothing to wait for
  EXPECT_EQ(m.ResumeAllSource(), 0);
  // Two stuck frame threads share one deadline.
  factory.config[LAYER_VIDEO] = TestLayerConfig{.bStuck = true};
  ASSERT_EQ(AddOfType(m, LAYER_VIDEO, L(2)), 0);
  ASSERT_EQ(AddOfType(m, LAYER_VIDEO, L(3)), 0);
  t0 = Clock::now();
  EXPECT_EQ(m.PauseAllSource(), 0);
  const auto waited = Clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(CLayerBase::kPauseWaitMs - 50));
  EXPECT_LT(waited, std::chrono::milliseconds(2 * CLayerBase::kPauseWaitMs - 200));  // one deadline, not two
  // The compositor's lock was free again at once: deleting works.
  EXPECT_EQ(m.DelSource(L(2)), 0);
}

TEST_F(SourceManagerTest, LiveStatusOfTheGameLayers) {
  HOOK_SHARED_STATE* s = HookState();
  auto reset = [&] {
    glint::Store(s->nCurStatus, 0);
    glint::Store(s->nLiveRecordType, 0);
    glint::Store(s->dUploadSpeed, 0.0);
  };
  reset();
  CSourceManager m(&factory);
  EXPECT_EQ(m.GetLiveRecordType(), 1);
  // Without a game layer nothing reaches the hook library.
  EXPECT_EQ(m.SetLiveStatus(2), 0);
  EXPECT_EQ(m.UpdateUploadSpeed(321.5), 0);
  EXPECT_EQ(glint::Load(s->nCurStatus), 0);
  EXPECT_EQ(glint::Load(s->dUploadSpeed), 0.0);
  // Added before the start: no live status yet.
  ASSERT_EQ(AddOfType(m, LAYER_GAME, L(0)), 0);
  EXPECT_EQ(glint::Load(s->nCurStatus), 0);
  EXPECT_EQ(m.SetLiveStatus(2), 0);
  EXPECT_EQ(glint::Load(s->nCurStatus), 1);
  EXPECT_EQ(glint::Load(s->nLiveRecordType), 2);
  EXPECT_EQ(m.UpdateUploadSpeed(321.5), 0);
  EXPECT_EQ(glint::Load(s->dUploadSpeed), 321.5);
  EXPECT_EQ(m.ClearLiveStatus(), 0);
  EXPECT_EQ(glint::Load(s->nCurStatus), 0);
  // Added while encoding: live at once with the current live/record type (1 at first).
  reset();
  EXPECT_EQ(m.DelSource(L(0)), 0);
  m.SetEncoding(1);
  ASSERT_EQ(AddOfType(m, LAYER_GAME, L(1)), 0);
  EXPECT_EQ(glint::Load(s->nCurStatus), 1);
  EXPECT_EQ(glint::Load(s->nLiveRecordType), 1);
  // Stopping the encode clears it.
  EXPECT_EQ(m.StopOverlayEncode(), 0);
  EXPECT_EQ(glint::Load(s->nCurStatus), 0);
  EXPECT_EQ(m.IsEncoding(), 0);
}

TEST_F(SourceManagerTest, GameLayerOperations) {
  CSourceManager m(&factory);
  EXPECT_EQ(m.SnatGameImage(), -1);
  EXPECT_EQ(m.ChangeGameStatusDisplay(), -1);
  EXPECT_EQ(m.UpdateGameSkin(1, u"demo", 2), 0);
  ASSERT_EQ(AddOfType(m, LAYER_REGION, L(0)), 0);
  ASSERT_EQ(AddOfType(m, LAYER_GAME, L(1)), 0);
  EXPECT_EQ(m.SnatGameImage(), 0);
  EXPECT_EQ(factory.stats->nSnat.load(), 1);
  const int32_t display = glint::Load(HookState()->bDisplayStatus);
  EXPECT_EQ(m.ChangeGameStatusDisplay(), 0);
  EXPECT_NE(glint::Load(HookState()->bDisplayStatus), display);  // toggled
  EXPECT_TRUE(LogHas("CGameManager::ChangeGameStatusDisplay "));
  EXPECT_EQ(m.UpdateGameSkin(1, u"demo", 2), 0);
  EXPECT_EQ(factory.stats->events.back(), "skin 1 demo 2");

  // "demo_game" has 9 characters: the buffer must hold them and the terminator.
  struct Case {
    int nChars;
    std::u16string expect;
  };
  const Case cases[] = {{9, u""}, {10, u"demo_game"}, {64, u"demo_game"}, {1, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nChars);
    std::u16string buf(64, u'x');
    EXPECT_EQ(m.GetCurGameExeName(buf.data(), c.nChars), 0);
    EXPECT_EQ(std::u16string(buf.c_str()), c.expect);
  }
  std::u16string untouched(4, u'x');
  EXPECT_EQ(m.GetCurGameExeName(untouched.data(), 0), 0);
  EXPECT_EQ(untouched, u"xxxx");
  EXPECT_EQ(m.DelSource(L(1)), 0);
  std::u16string none(64, u'x');
  EXPECT_EQ(m.GetCurGameExeName(none.data(), 64), 0);
  EXPECT_EQ(none[0], 0);
}

TEST_F(SourceManagerTest, InitSourceManagerOnceStartsTheOverlayThread) {
  CSourceManager m(&factory);
  EXPECT_EQ(m.InitSourceManager(nullptr), -7);
  SOURCEMANAGERPARAM p{bg.Hwnd(), layers[7]->Hwnd()};
  EXPECT_EQ(m.InitSourceManager(&p), 0);
  EXPECT_TRUE(m.OverlayThreadRunning());
  EXPECT_TRUE(LogHas("CSourceControlManager::InitSourceManager Background Window = 640x360"));
  EXPECT_TRUE(LogHas("CSourceControlManager::InitSourceManager Success."));
  ASSERT_TRUE(WaitFor([&] { return m.OverlayFrames() >= 3; }));
  SOURCEMANAGERPARAM other{layers[6]->Hwnd(), layers[5]->Hwnd()};
  EXPECT_EQ(m.InitSourceManager(&other), 0);  // once only: nothing changes
  EXPECT_EQ(m.BgWnd(), bg.Hwnd());
  // The overlay thread records the selected layer's frame.
  ASSERT_EQ(AddOfType(m, LAYER_REGION, L(0)), 0);  // (10,10) 160 x 90 -> (20,20) 320 x 180 at 1280
  EXPECT_EQ(m.SetSelectedLayer(L(0)), 0);
  EXPECT_EQ(m.SelectedLayerWnd(), L(0));
  EXPECT_TRUE(WaitFor([&] {
    RECT rc = m.SelectedRect();
    return rc.left == 19 && rc.top == 19 && rc.right == 321 && rc.bottom == 181;
  }));
}

TEST_F(SourceManagerTest, InitSourceManagerWithoutWindowsIsStillOnce) {
  CSourceManager m(&factory);
  SOURCEMANAGERPARAM none{0, 0};
  EXPECT_EQ(m.InitSourceManager(&none), 0);
  EXPECT_EQ(m.InitSourceManager(&none), 0);  // no second overlay thread
  EXPECT_TRUE(m.OverlayThreadRunning());
}

TEST_F(SourceManagerTest, UpdateEncodeImageMakesAndResizesTheEncodeImage) {
  CSourceManager m(&factory);
  int w = 0, h = 0;
  EXPECT_FALSE(m.GetEncodeImageSize(&w, &h));
  EXPECT_EQ(m.UpdateEncodeImage(0, 720), -7);
  EXPECT_EQ(m.UpdateEncodeImage(1280, -1), -7);
  EXPECT_EQ(m.UpdateEncodeImage(1280, 720), 0);
  EXPECT_TRUE(LogHas("CSourceControlManager::UpdateEncodeImage nWidth = 1280, nHeight = 720."));
  EXPECT_EQ(m.UpdateEncodeImage(1280, 720), 0);
  EXPECT_EQ(m.UpdateEncodeImage(800, 450), 0);
  EXPECT_TRUE(LogHas(
      "CSourceControlManager::UpdateEncodeImage nPreWidth = 1280, nPreHeight = 720 -> nWidth = 800, nHeight = 450."));
  ASSERT_TRUE(m.GetEncodeImageSize(&w, &h));
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 450);
}

TEST_F(SourceManagerTest, SceneOperationsWhileTheOverlayAndFrameThreadsRun) {
  for (int t = LAYER_GAME; t <= LAYER_CAMERA; ++t) factory.config[t] = TestLayerConfig{.nSrcWidth = 64, .nSrcHeight = 36};
  CSourceManager m(&factory);
  SOURCEMANAGERPARAM p{bg.Hwnd(), layers[7]->Hwnd()};
  ASSERT_EQ(m.InitSourceManager(&p), 0);
  ASSERT_EQ(m.UpdateEncodeImage(1280, 720), 0);
  std::mt19937 rng(7);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  for (int i = 0; i < 300; ++i) {
    const HWND w = L(pick(6));
    switch (pick(7)) {
      case 0: case 1:
        if (m.LayerCount() < 8) AddOfType(m, LAYER_GAME + pick(6), w);
        break;
      case 2: m.DelSource(w); break;
      case 3: m.ChangeSourceOrder(w, pick(3)); break;
      case 4: m.SetSelectedLayer(w); break;
      case 5: m.PauseAllSource(); m.ResumeAllSource(); break;
      case 6: layers[pick(6)]->Move(RECT{100 + pick(700), 100 + pick(400), 260 + pick(700), 200 + pick(400)}); break;
    }
  }
  EXPECT_GT(m.OverlayFrames(), 0u);
  EXPECT_EQ(static_cast<size_t>(factory.stats->nAlive.load()), m.LayerCount());
}

TEST_F(SourceManagerTest, RenderModeIsReadAtConstruction) {
  const std::string dir = std::string(getenv("ORV_TEST_DIR")) + "/scene-ini-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  std::ofstream(dir + "/MivLiveCodec.ini") << "[Root]\nRenderMode=1\n";
  EXPECT_EQ(CSourceManager(&factory, dir + "/MivLiveCodec.ini").RenderMode(), 1);
  EXPECT_EQ(CSourceManager(&factory, dir + "/missing.ini").RenderMode(), 0);
}

TEST_F(SourceManagerTest, DestructionStopsEveryLayerInListOrder) {
  {
    CSourceManager m(&factory);
    SOURCEMANAGERPARAM p{bg.Hwnd(), layers[7]->Hwnd()};
    ASSERT_EQ(m.InitSourceManager(&p), 0);
    for (int t : {LAYER_CAMERA, LAYER_GAME, LAYER_TEXT}) ASSERT_EQ(AddOfType(m, t, L(t)), 0);
    factory.stats->events.clear();
  }
  EXPECT_EQ(factory.stats->events,
            (Strings{"destroy CTestCameraLayer", "destroy CTestGameLayer", "destroy CTestTextLayer"}));
  EXPECT_EQ(factory.stats->nAlive.load(), 0);
}

TEST_F(SourceManagerTest, TheEngineInterfaceReachesTheManager) {
  static CTestLayerFactory* s_factory;
  s_factory = &factory;
  COrvLiveAdmin admin([]() -> CSourceControlManager* { return new CSourceManager(s_factory); });
  IOrvLiveAdmin* engine = &admin;
  SOURCEMANAGERPARAM p{bg.Hwnd(), layers[7]->Hwnd()};
  EXPECT_EQ(engine->InitSourceManager(&p), 0);
  auto region = Record<REGIONSOURCEINFO>(bg.Hwnd(), L(0));
  auto text = Record<TEXTSOURCEINFO>(bg.Hwnd(), L(1));
  EXPECT_EQ(engine->AddRegionSource(&region), 0);
  EXPECT_EQ(engine->AddTextSource(&text), 0);
  EXPECT_EQ(engine->ChangeSourceOrder(L(1), 1), 0);
  EXPECT_EQ(List(*static_cast<CSourceManager*>(admin.SourceManager())), (Strings{"4:1", "2:0"}));
  EXPECT_EQ(engine->PauseAllSource(), 0);
  EXPECT_EQ(engine->ResumeAllSource(), 0);
  EXPECT_EQ(engine->SetSourceKeepRatio(L(0), 0), 0);
  EXPECT_EQ(engine->DelSource(L(0)), 0);
  EXPECT_EQ(engine->DelSource(L(0)), -1);
  EXPECT_EQ(engine->SnatGameImage(), -1);
}

}  // namespace
