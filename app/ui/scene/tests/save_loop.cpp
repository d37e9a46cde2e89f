// Test helper: builds the scene from Wnd.cfg in the folder given as argument 1 (offscreen, a
// recording engine) and saves it again and again until killed.
#include <QApplication>
#include <QWidget>
#include <cstdio>

#include "app/ui/scene/SceneWnd.h"
#include "app/ui/scene/tests/SceneTestHost.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  uitest::UseProgramResources();
  SetAppSettingsDir(argv[1]);
  CSceneTestHost host;
  host.MakeScene();
  std::printf("saving %d\n", host.DisplayWnd()->GetChildCount());
  std::fflush(stdout);
  for (;;) host.DisplayWnd()->SaveWndToCfg();
}
