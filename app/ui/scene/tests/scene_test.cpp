// The scene window offscreen over a recording engine: Wnd.cfg load and save, the layer list's
// order rules, removal, the stay timer, the game status.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/ui/common/UiShared.h"
#include "app/ui/common/testkit/UiTestKit.h"
#include "app/ui/scene/DisplayChildWnd.h"
#include "app/ui/scene/SceneGeometry.h"
#include "app/ui/scene/SceneWnd.h"
#include "app/ui/scene/SkinSelectDlg.h"
#include "app/ui/scene/tests/SceneTestHost.h"
#include "platform/win/profile.h"
#include "testbed/common/TempDir.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

std::string Crlf(const std::string& lines) {
  std::string out;
  for (char c : lines) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramResources();
    SetAppSettingsDir(dir.path());
    host = std::make_unique<CSceneTestHost>();
  }
  void TearDown() override {
    host.reset();
    SetAppSettingsDir("");
  }
  std::string Cfg() const { return dir.path() + "/Wnd.cfg"; }
  CDisplayWnd* Scene() { return static_cast<CDisplayWnd*>(host->DisplayWnd()); }
  // A filled layer listed in the scene: a picture, or a game layer of the game "G".
  CDisplayChildWnd* AddLayer(int type, int w, int h) {
    CDisplayChildWnd* c = Scene()->CreateChildWnd(w, h);
    int ret = -1;
    if (type == UI_LAYER_GAME) {
      GAMESOURCEINFO g{};
      g.szGameName[0] = u'G';
      ret = c->SetGameInfo(g);
    } else {
      PICTURESOURCEINFO p{};
      ret = c->SetPictureInfo(p);
    }
    EXPECT_EQ(ret, 0);
    Scene()->AddChild(c, FALSE);
    return c;
  }
  RECT PreviewRect() {
    RECT r;
    Scene()->GetPreviewRect(&r);
    return r;
  }

  testbed::TempDir dir;
  std::unique_ptr<CSceneTestHost> host;
};

// One layer of each type, as the scene writes it: [Wnd1] the game, then oldest to newest.
const char* const kSixLayers =
    "[Root]\n"
    "Count=6\n"
    "[Wnd1]\nType=6\nPos=(0, 0)\nSize=(880, 495)\nGameName=MyGame\n"
    "[Wnd2]\nType=1\nPos=(10, 20)\nSize=(200, 40)\nTextContent=你好 world\nTextColor=255\nTextStyle=黑体\n"
    "TextSize=14\nTextBlod=1\nTextItalic=0\nTextUndeline=1\n"
    "[Wnd3]\nType=2\nPos=(30, 40)\nSize=(320, 180)\nPictureFile=/tmp/a.png\nPictureAlpha=0.250000\n"
    "[Wnd4]\nType=3\nPos=(50, 60)\nSize=(320, 180)\nVideoFile=/tmp/v.mp4\nVideoAlpha=0.000000\n"
    "[Wnd5]\nType=4\nPos=(70, 80)\nSize=(320, 240)\nCameraAlpha=0.500000\nbCameraBorder=1\n"
    "CameraBorderColor=65280\nCarmeraBorderSize=4\n"
    "[Wnd6]\nType=5\nPos=(90, 100)\nSize=(400, 300)\nRegionWnd=0\nRegionRect=(1, 2, 401, 302)\n"
    "RegionWndClass=\nRegionWndProgram=\n";

TEST_F(SceneTest, SixTypesLoadInSectionOrderAndSaveBackByteIdentical) {
  host->AddGame(u"OtherGame");
  host->AddGame(u"mygame");
  const std::string file = Crlf(kSixLayers);
  WriteAll(Cfg(), file);
  host->MakeScene();
  std::vector<std::string> adds;
  for (const auto& op : host->admin.Ops())
    if (op.rfind("Add", 0) == 0) adds.push_back(op);
  EXPECT_EQ(adds, (std::vector<std::string>{"AddGameSource", "AddTextSource", "AddPicSource", "AddVideoSource",
                                            "AddCameraSource", "AddRegionSource"}));
  ASSERT_EQ(Scene()->GetChildCount(), 6);
  EXPECT_TRUE(Scene()->HasGameLayer());
  EXPECT_EQ(host->gameIndex, 1);  // case-insensitive match in the game table
  // The camera layer without a configured camera: "无".
  for (const auto& call : host->admin.SceneCalls())
    if (call.op == "AddCameraSource") {
      EXPECT_EQ(call.text, u"无");
    }
  // Every layer where the file put it, relative to the preview.
  const RECT p = PreviewRect();
  for (CDisplayChildWnd* c : Scene()->Children()) {
    RECT r;
    c->GetRect(&r);
    EXPECT_EQ(r.left - p.left, c->GetPosition().x);
    EXPECT_EQ(r.top - p.top, c->GetPosition().y);
  }
  std::remove(Cfg().c_str());
  Scene()->SaveWndToCfg();
  EXPECT_EQ(ReadAll(Cfg()), file);
}

TEST_F(SceneTest, LoadRulesTable) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> adds;
    const char* expectPos;  // the first layer's Pos once saved again (null: not checked)
  };
  const std::vector<Case> cases = {
      {"zero size skips its section only",
       "[Root]\nCount=4\n[Wnd1]\nType=1\nPos=(0, 0)\nSize=(50, 20)\nTextContent=a\n"
       "[Wnd2]\nType=1\nPos=(0, 0)\nSize=(50, 20)\nTextContent=b\n[Wnd3]\nType=1\nPos=(0, 0)\nSize=(0, 0)\n"
       "TextContent=c\n[Wnd4]\nType=2\nPos=(5, 5)\nSize=(40, 30)\nPictureFile=/x.png\n",
       {"AddTextSource", "AddTextSource", "AddPicSource"},
       nullptr},
      {"bad Pos counts as (0, 0)", "[Root]\nCount=1\n[Wnd1]\nType=2\nPos=12,7\nSize=(40, 30)\nPictureFile=/x.png\n",
       {"AddPicSource"}, "Pos=(0, 0)"},
      {"type 9 is dropped", "[Root]\nCount=2\n[Wnd1]\nType=9\nPos=(1, 1)\nSize=(40, 30)\n[Wnd2]\nType=2\nPos=(3, 4)\n"
       "Size=(40, 30)\nPictureFile=/x.png\n",
       {"AddPicSource"}, "Pos=(3, 4)"},
      {"no file, empty scene", "", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file.empty())
      std::remove(Cfg().c_str());
    else
      WriteAll(Cfg(), Crlf(c.file));
    host->admin.Clear();
    host->MakeScene();
    std::vector<std::string> adds;
    for (const auto& op : host->admin.Ops())
      if (op.rfind("Add", 0) == 0) adds.push_back(op);
    EXPECT_EQ(adds, c.adds);
    EXPECT_EQ(Scene()->GetChildCount(), static_cast<int>(c.adds.size()));
    Scene()->SaveWndToCfg();
    if (c.expectPos) {
      EXPECT_NE(ReadAll(Cfg()).find(c.expectPos), std::string::npos);
    }
    host->DropScene();
  }
}

TEST_F(SceneTest, UnknownGameLoadsAndKeepsTheIndex) {
  host->AddGame(u"Known");
  host->gameIndex = 0;
  WriteAll(Cfg(), Crlf("[Root]\nCount=1\n[Wnd1]\nType=6\nPos=(0, 0)\nSize=(880, 495)\nGameName=Nowhere\n"));
  host->MakeScene();
  EXPECT_EQ(host->admin.OpCount("AddGameSource"), 1u);
  EXPECT_TRUE(Scene()->HasGameLayer());
  EXPECT_EQ(host->gameIndex, 0);
}

TEST_F(SceneTest, EngineRefusalDropsOnlyThatLayer) {
  host->admin.results["AddPicSource"] = -1;
  WriteAll(Cfg(), Crlf("[Root]\nCount=2\n[Wnd1]\nType=2\nPos=(0, 0)\nSize=(40, 30)\nPictureFile=/x.png\n"
                       "[Wnd2]\nType=1\nPos=(0, 0)\nSize=(40, 30)\nTextContent=t\n"));
  host->MakeScene();
  EXPECT_EQ(Scene()->GetChildCount(), 1);
  EXPECT_EQ(Scene()->Children()[0]->GetType(), UI_LAYER_TEXT);
}

TEST_F(SceneTest, TextsWithBlanksAndQuotesComeBackAsTyped) {
  host->MakeScene();
  const std::vector<std::u16string> texts = {u" lead", u"trail ", u"\"quoted\"", u"'single'", u"'mixed\"", u"plain"};
  for (const auto& t : texts) {
    CDisplayChildWnd* c = Scene()->CreateChildWnd(100, 30);
    TEXTSOURCEINFO info{};
    platform::WStrCopy(info.szText, std::size(info.szText), t);
    ASSERT_EQ(c->SetTextInfo(info), 0);
    Scene()->AddChild(c, FALSE);
  }
  Scene()->SaveWndToCfg();
  host->DropScene();
  host->admin.Clear();
  host->MakeScene();
  std::vector<std::u16string> loaded;
  for (const auto& call : host->admin.SceneCalls())
    if (call.op == "AddTextSource") loaded.push_back(call.text);
  EXPECT_EQ(loaded, texts);
}

TEST_F(SceneTest, ListOrderAndEngineOrderKeepTheGameLast) {
  host->MakeScene();
  CDisplayChildWnd* a = AddLayer(UI_LAYER_PICTURE, 100, 60);
  CDisplayChildWnd* b = AddLayer(UI_LAYER_PICTURE, 100, 60);
  host->admin.Clear();
  CDisplayChildWnd* g = AddLayer(UI_LAYER_GAME, 100, 60);
  // The game goes to the engine's bottom: once down per other layer.
  std::vector<CSceneAdmin::Call> calls = host->admin.SceneCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].op, "ChangeSourceOrder");
  EXPECT_EQ(calls[1].layer, g->GetHWND());
  EXPECT_EQ(calls[1].arg, 1);
  EXPECT_EQ(calls[2].op, "ChangeSourceOrder");
  EXPECT_EQ(Scene()->Children(), (std::vector<CDisplayChildWnd*>{b, a, g}));
  // The same after the game layer is re-added for new settings.
  host->admin.Clear();
  Scene()->UpdateGameSourceInfo();
  EXPECT_EQ(host->admin.Ops(),
            (std::vector<std::string>{"DelSource", "AddGameSource", "ChangeSourceOrder", "ChangeSourceOrder"}));
  // ChangeChildOrder as the menu calls it.
  Scene()->ChangeChildOrder(a, 0);
  EXPECT_EQ(Scene()->Children(), (std::vector<CDisplayChildWnd*>{a, b, g}));
  Scene()->ChangeChildOrder(a, 1);
  EXPECT_EQ(Scene()->Children(), (std::vector<CDisplayChildWnd*>{b, a, g}));
  // The preview's widgets stack the same way: game lowest, the front entry on top.
  QWidget* parent = g->GetWin()->Widget()->parentWidget();
  std::vector<QWidget*> stack;
  for (QObject* o : parent->children())
    for (CDisplayChildWnd* c : {a, b, g})
      if (o == c->GetWin()->Widget()) stack.push_back(c->GetWin()->Widget());
  EXPECT_EQ(stack, (std::vector<QWidget*>{g->GetWin()->Widget(), a->GetWin()->Widget(), b->GetWin()->Widget()}));
}

// The layer menu opened at a screen point of a layer, an item chosen by its text.
void ChooseMenuItem(CDisplayChildWnd* c, POINT at, const QString& text) {
  RECT r;
  c->GetRect(&r);
  YxEventArgs a;
  a.id = YxEvent::RightClick;
  a.data.SetInt("x", at.x - r.left);
  a.data.SetInt("y", at.y - r.top);
  c->GetWin()->RaiseEvent(a);
  QMenu* menu = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
  ASSERT_TRUE(menu);
  QStringList names;
  for (QAction* act : menu->actions()) names << act->text();
  EXPECT_EQ(names, QStringList({"删除", "铺满全屏", "恢复原比例", "上移一层", "下移一层"}));
  for (QAction* act : menu->actions())
    if (act->text() == text) act->trigger();
  menu->close();
  QApplication::processEvents();
}

POINT Centre(CDisplayChildWnd* c) {
  RECT r;
  c->GetRect(&r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

TEST_F(SceneTest, LayerMenuMovesFillsAndDeletes) {
  host->MakeScene();
  CDisplayChildWnd* g = AddLayer(UI_LAYER_GAME, 400, 300);
  CDisplayChildWnd* a = AddLayer(UI_LAYER_PICTURE, 100, 50);
  CDisplayChildWnd* b = AddLayer(UI_LAYER_PICTURE, 100, 50);
  RECT gr;
  g->GetRect(&gr);
  a->GetWin()->Widget()->move(g->GetWin()->Widget()->pos());  // a on the game's top-left corner
  QApplication::processEvents();
  const POINT atA = Centre(a), atB = Centre(b), gameOnly{gr.right - 5, gr.bottom - 5};
  struct Step {
    POINT at;
    const char* item;
    std::vector<CDisplayChildWnd*> after;
    size_t engineCalls;
  };
  const std::vector<Step> steps = {
      {atB, "下移一层", {a, b, g}, 1},  // one place toward the end
      {atB, "下移一层", {a, b, g}, 0},  // just before the game: stays
      {atB, "上移一层", {b, a, g}, 1},
      {gameOnly, "上移一层", {b, a, g}, 0},  // the game stays last
      {atA, "上移一层", {a, b, g}, 1},
      {atA, "上移一层", {a, b, g}, 1},  // the front stays the front
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.item);
    host->admin.Clear();
    CDisplayChildWnd* under = Scene()->FindChildAtPoint(s.at);
    ASSERT_TRUE(under);
    ChooseMenuItem(under, s.at, QString::fromUtf8(s.item));
    EXPECT_EQ(Scene()->Children(), s.after);
    EXPECT_EQ(host->admin.OpCount("ChangeSourceOrder"), s.engineCalls);
  }

  // Fill the preview, then keep-ratio back on without resizing.
  host->admin.Clear();
  ChooseMenuItem(b, Centre(b), "铺满全屏");
  RECT r, p = PreviewRect();
  b->GetRect(&r);
  EXPECT_EQ(r.left, p.left);
  EXPECT_EQ(r.top, p.top);
  EXPECT_EQ(r.right, p.right);
  EXPECT_EQ(r.bottom, p.bottom);
  ChooseMenuItem(b, Centre(b), "恢复原比例");
  RECT r2;
  b->GetRect(&r2);
  EXPECT_EQ(r2.right - r2.left, r.right - r.left);
  auto calls = host->admin.SceneCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "SetSourceKeepRatio");
  EXPECT_EQ(calls[0].layer, b->GetHWND());
  EXPECT_EQ(calls[0].arg, 0);
  EXPECT_EQ(calls[1].arg, 1);

  // "删除" from the layer's own menu: gone from the engine, the list and the file.
  host->admin.Clear();
  const HWND h = a->GetHWND();
  ChooseMenuItem(a, atA, "删除");
  EXPECT_EQ(Scene()->GetChildCount(), 2);
  ASSERT_EQ(host->admin.OpCount("DelSource"), 1u);
  EXPECT_EQ(host->admin.SceneCalls()[0].layer, h);
  uitest::Pump(50);
  EXPECT_NE(ReadAll(Cfg()).find("Count=2"), std::string::npos);
}

TEST_F(SceneTest, StayingTextLeavesAfterItsTime) {
  host->MakeScene();
  CDisplayChildWnd* stays = Scene()->CreateChildWnd(100, 30);
  TEXTSOURCEINFO t{};
  t.szText[0] = u'x';
  t.bStay = 1;
  t.dwStayTime = 2;
  ASSERT_EQ(stays->SetTextInfo(t), 0);
  Scene()->AddChild(stays, TRUE);
  CDisplayChildWnd* keeps = Scene()->CreateChildWnd(100, 30);
  t.bStay = 0;
  ASSERT_EQ(keeps->SetTextInfo(t), 0);
  Scene()->AddChild(keeps, TRUE);
  const HWND h = stays->GetHWND();
  EXPECT_NE(ReadAll(Cfg()).find("Count=2"), std::string::npos);
  for (int i = 0; i < 100 && Scene()->GetChildCount() == 2; ++i) uitest::Pump(100);
  ASSERT_EQ(Scene()->GetChildCount(), 1);
  EXPECT_EQ(Scene()->Children()[0], keeps);
  ASSERT_EQ(host->admin.OpCount("DelSource"), 1u);
  for (const auto& c : host->admin.SceneCalls())
    if (c.op == "DelSource") {
      EXPECT_EQ(c.layer, h);
    }
  EXPECT_NE(ReadAll(Cfg()).find("Count=1"), std::string::npos);
  uitest::Pump(1500);
  EXPECT_EQ(Scene()->GetChildCount(), 1);
}

TEST_F(SceneTest, DraggedOutLayerComesBackAndRecordsItsPlace) {
  host->MakeScene();
  CDisplayChildWnd* c = AddLayer(UI_LAYER_PICTURE, 200, 100);
  const RECT P = PreviewRect();
  // Moved half out to the left: back on the edge, x 0.
  QWidget* w = c->GetWin()->Widget();
  w->move(w->parentWidget()->mapFromGlobal(QPoint(P.left - 100, P.top + 10)));
  QApplication::processEvents();
  RECT r;
  c->GetRect(&r);
  EXPECT_EQ(r.left, P.left);
  EXPECT_EQ(c->GetPosition().x, 0);
  EXPECT_EQ(c->GetPosition().y, 10);
  // Wider than the preview: right-aligned.
  w->resize(1000, 100);
  QApplication::processEvents();
  Scene()->AdjustWndPos();
  c->GetRect(&r);
  EXPECT_EQ(r.right, P.right);
}

TEST_F(SceneTest, GameStatusFromEngineThreadsWhileTheSceneGoes) {
  WriteAll(Cfg(), Crlf("[Root]\nCount=1\n[Wnd1]\nType=6\nPos=(0, 0)\nSize=(880, 495)\nGameName=G\n"));
  host->MakeScene();
  ASSERT_TRUE(Scene()->HasGameLayer());
  const PFNGAMESTATUSCALLBACK cb = Scene()->Children().back()->GameInfo().pfnCallback;
  ASSERT_EQ(cb, &CDisplayChildWnd::GameInfoCallBack);
  auto noGameShown = [] {
    QWidget* w = nullptr;
    for (QWidget* x : QApplication::allWidgets())
      if (x->objectName() == "NoGame_tip") w = x;
    return w && w->isVisible();
  };
  cb(0);
  uitest::Pump(20);
  EXPECT_TRUE(noGameShown());
  cb(1);
  uitest::Pump(20);
  EXPECT_FALSE(noGameShown());
  Scene()->SaveChildPositions();  // minimised
  cb(0);
  uitest::Pump(20);
  EXPECT_FALSE(noGameShown());
  // 4 threads, 1000 calls each, while the scene goes.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) cb((i + t) % 2);
    });
  host->DropScene();
  for (auto& th : threads) th.join();
  uitest::Pump(50);
}

TEST_F(SceneTest, MoveChildAtPointMovesCursorOnlyWhenInside) {
  host->MakeScene();
  CDisplayChildWnd* c = AddLayer(UI_LAYER_PICTURE, 100, 60);
  RECT r0;
  c->GetRect(&r0);
  const POINT inside{r0.left + 10, r0.top + 10};
  Scene()->MoveChildAtPoint(inside, 8);
  RECT r1;
  c->GetRect(&r1);
  EXPECT_EQ(r1.left, r0.left + 20);
  EXPECT_EQ(r1.top, r0.top);
  Scene()->MoveChildAtPoint(POINT{r1.left + 5, r1.top + 5}, 9);  // no such key
  RECT r2;
  c->GetRect(&r2);
  EXPECT_EQ(r2.left, r1.left);
  Scene()->MoveChildAtPoint(POINT{0, 0}, 5);  // nothing there
  c->GetRect(&r2);
  EXPECT_EQ(r2.top, r1.top);
}

TEST_F(SceneTest, LeftDragMovesAndEdgeDragResizesALayer) {
  host->MakeScene();
  CDisplayChildWnd* c = AddLayer(UI_LAYER_PICTURE, 200, 100);
  QWidget* w = c->GetWin()->Widget();
  auto send = [w](QEvent::Type t, QPoint local, Qt::MouseButtons buttons) {
    QMouseEvent ev(t, QPointF(local), QPointF(w->mapToGlobal(local)), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                   buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
  };
  const QRect g0 = w->geometry();
  send(QEvent::MouseButtonPress, QPoint(100, 50), Qt::LeftButton);
  send(QEvent::MouseMove, QPoint(130, 70), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPoint(130, 70), Qt::NoButton);
  EXPECT_EQ(w->geometry(), g0.translated(30, 20));
  RECT r, pr;
  c->GetRect(&r);
  Scene()->GetPreviewRect(&pr);
  EXPECT_EQ(c->GetPosition().x, r.left - pr.left);
  // The right edge: a resize, never below 16x9.
  const QRect g1 = w->geometry();
  send(QEvent::MouseButtonPress, QPoint(g1.width() - 2, 50), Qt::LeftButton);
  send(QEvent::MouseMove, QPoint(g1.width() - 2 - 500, 50), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPoint(0, 50), Qt::NoButton);
  EXPECT_EQ(w->width(), 16);
  EXPECT_EQ(w->x(), g1.x());
}

TEST_F(SceneTest, RestoreWaitsForThePreviewAndGivesUpAfterTenTries) {
  host->MakeScene();
  CDisplayChildWnd* c = AddLayer(UI_LAYER_PICTURE, 100, 60);
  const POINT kept = c->GetPosition();
  Scene()->SaveChildPositions();
  EXPECT_TRUE(Scene()->IsMinimised());
  Scene()->ShowAllChildren(FALSE);
  // While minimised, positions are neither clamped nor recorded.
  c->SetPosition(-3000, kept.y);  // as if the preview were still far off screen
  c->SavePosition();
  Scene()->RestoreChildPositions();
  Scene()->ShowAllChildren(TRUE);
  host->admin.Clear();
  for (int i = 0; i < 10; ++i) {
    Scene()->MoveChildWindow();
    EXPECT_TRUE(Scene()->IsMinimised()) << "try " << i + 1;
  }
  EXPECT_EQ(host->admin.Ops(), std::vector<std::string>{});
  // The 11th try moves anyway and ends the restore.
  Scene()->MoveChildWindow();
  EXPECT_FALSE(Scene()->IsMinimised());
  EXPECT_EQ(host->admin.Ops(), std::vector<std::string>{"ResumeAllSource"});
  RECT r, P = PreviewRect();
  c->GetRect(&r);
  EXPECT_EQ(r.left, P.left - 3000);

  // A normal round trip keeps the place; the counter starts again.
  c->SetPosition(kept.x, kept.y);
  Scene()->SaveChildPositions();
  Scene()->RestoreChildPositions();
  host->admin.Clear();
  Scene()->MoveChildWindow();
  EXPECT_FALSE(Scene()->IsMinimised());
  c->GetRect(&r);
  EXPECT_EQ(r.left, P.left + kept.x);
  EXPECT_EQ(host->admin.Ops(), std::vector<std::string>{"ResumeAllSource"});
}

TEST_F(SceneTest, SkinButtonOnlyForAGameWithSkins) {
  host->AddGame(u"Plain");
  host->AddGame(u"Skinned", TRUE);
  // Closed windows of the previous scene may still wait for deletion: any shown one counts.
  auto shown = [](const char* name) {
    for (QWidget* x : QApplication::allWidgets())
      if (x->objectName() == name && x->isVisible()) return true;
    return false;
  };
  struct Case {
    const char* game;
    bool button;
  };
  for (Case c : {Case{"Plain", false}, Case{"Skinned", true}}) {
    SCOPED_TRACE(c.game);
    WriteAll(Cfg(), Crlf(std::string("[Root]\nCount=1\n[Wnd1]\nType=6\nPos=(0, 0)\nSize=(880, 495)\nGameName=") + c.game +
                         "\n"));
    host->MakeScene();
    EXPECT_EQ(shown("SelectSkin"), c.button);
    EXPECT_EQ(shown("SelectSkin_tip"), c.button);
    // Neither a restore, a refresh nor a restore retry shows it for a game without skins.
    Scene()->SaveChildPositions();
    Scene()->RestoreChildPositions();
    Scene()->MoveChildWindow();
    Scene()->RefreshFloatWnds();
    Scene()->OnTimer(kTimerRestore);
    EXPECT_EQ(shown("SelectSkin"), c.button);
    if (c.button) {
      // Placed on the preview's right edge, 3 px below its top.
      QWidget* b = nullptr;
      for (QWidget* x : QApplication::allWidgets())
        if (x->objectName() == "SelectSkin" && x->isVisible()) b = x;
      ASSERT_TRUE(b);
      const RECT br = scene::ScreenRect(b), P = PreviewRect();
      EXPECT_EQ(br.right, P.right);
      EXPECT_EQ(br.top, P.top + 3);
      // Used once: the tip never comes back, also in the next run.
      Scene()->SetSkinTipShown();
      Scene()->HideSkinTip();
      Scene()->RefreshFloatWnds();
      EXPECT_FALSE(shown("SelectSkin_tip"));
      host->DropScene();
      host->MakeScene();
      EXPECT_TRUE(shown("SelectSkin"));
      EXPECT_FALSE(shown("SelectSkin_tip"));
    }
    host->DropScene();
  }
}

}  // namespace

namespace {

// The skin button of the real scene window with the picker's click handler: the tip is stored
// as shown (FirstStart.ini SkinTip=0) and hidden before the picker runs, the button is disabled
// while it runs; with another dialog open the click does nothing.
TEST_F(SceneTest, SkinButtonClickStoresTheTipAsShown) {
  host->AddGame(u"Skinned", TRUE);
  WriteAll(Cfg(), Crlf("[Root]\nCount=1\n[Wnd1]\nType=6\nPos=(0, 0)\nSize=(880, 495)\nGameName=Skinned\n"));
  host->MakeScene();
  Scene()->SetSkinButtonHandler([this] { OnSkinButtonClick(*host, SkinSettings()); });
  auto shown = [](const char* name) -> QWidget* {
    for (QWidget* x : QApplication::allWidgets())
      if (x->objectName() == name && x->isVisible() && !x->isModal()) return x;
    return nullptr;
  };
  QWidget* button = shown("SelectSkin");
  ASSERT_TRUE(button);
  ASSERT_TRUE(shown("SelectSkin_tip"));
  const std::string firstStart = dir.path() + "/FirstStart.ini";

  // Another dialog open over the main window: nothing happens.
  UiShared::SetOpenDlg(0x80001234);
  EXPECT_TRUE(uitest::ClickElement(button, "skin"));
  UiShared::SetOpenDlg(0);
  EXPECT_FALSE(std::filesystem::exists(firstStart));
  EXPECT_TRUE(shown("SelectSkin_tip"));

  bool pickerSeen = false, disabledDuringRun = false, tipHiddenDuringRun = false;
  std::string storedDuringRun;
  uitest::Later([&] {
    QWidget* picker = uitest::FindModalWindow("SelectSkin", 5000);
    if (!picker) return;
    pickerSeen = true;
    storedDuringRun = ReadAll(firstStart);
    tipHiddenDuringRun = !shown("SelectSkin_tip");
    QWidget* skin = uitest::FindElement(button, "skin");
    disabledDuringRun = skin && !skin->isEnabled();
    uitest::ClickElement(picker, "close");
  });
  EXPECT_TRUE(uitest::ClickElement(button, "skin"));
  EXPECT_TRUE(pickerSeen);
  EXPECT_NE(storedDuringRun.find("SkinTip=0"), std::string::npos) << storedDuringRun;
  EXPECT_TRUE(tipHiddenDuringRun);
  EXPECT_TRUE(disabledDuringRun);
  EXPECT_TRUE(uitest::FindElement(button, "skin")->isEnabled());
  EXPECT_EQ(platform::ProfileInt(firstStart, "FirstStart", "SkinTip", 1), 0);
  // The next run of the scene reads it back: no tip, the button stays.
  host->DropScene();
  host->MakeScene();
  EXPECT_TRUE(shown("SelectSkin"));
  EXPECT_FALSE(shown("SelectSkin_tip"));
  host->DropScene();
}

}  // namespace
