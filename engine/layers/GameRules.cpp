#include "engine/layers/GameRules.h"

#include <iterator>

#include "platform/win/process.h"

namespace {

struct ExeRule {
  const char* szExe;
  GAME_READY_RULE rule;
};

constexpr GAME_READY_RULE kDefaultRule{GameReadyKind::Default, nullptr, 400, 300};
constexpr GAME_READY_RULE kLargeRule{GameReadyKind::LargeMainWindow, nullptr, 700, 500};

// Executables whose first small window is a splash or a login box.
constexpr ExeRule kReadyRules[] = {
    {"cs2", kLargeRule},
    {"dota2", kLargeRule},
    {"tf_linux64", kLargeRule},
    {"tf_linux", kLargeRule},
    {"hl2_linux", kLargeRule},
    {"portal2_linux", kLargeRule},
    {"DyingLightGame", kLargeRule},
    {"ShadowOfTheTombRaider", kLargeRule},
    {"RiseOfTheTombRaider", kLargeRule},
    {"metroexodus", kLargeRule},
    {"MadMax", kLargeRule},
    {"Civ6Sub", {GameReadyKind::MainWindowClass, "Civ6", 0, 0}},
    {"Cities.x64", {GameReadyKind::MainWindowClass, "UnityWndClass", 0, 0}},
    {"valheim.x86_64", {GameReadyKind::MainWindowClass, "UnityWndClass", 0, 0}},
    {"Unturned.x86_64", {GameReadyKind::MainWindowClass, "UnityWndClass", 0, 0}},
    {"eurotrucks2", {GameReadyKind::ClassWindow, "prism3d", 400, 300}},
    {"amtrucks", {GameReadyKind::ClassWindow, "prism3d", 700, 500}},
    {"TotalWarhammer2", {GameReadyKind::ClassWindow, "TW2Main", 700, 500}},
    {"Albion-Online", {GameReadyKind::ClassWindow, "UnityWndClass", 1000, 600}},
    {"factorio", {GameReadyKind::WindowTitle, "FPS", 0, 0}},
};

// Launchers followed by the game they start.
const GAME_LAUNCHER_ENTRY kLaunchers[kGameLauncherCount] = {
    {u"Crusader Kings III", "dowser", "ck3", kDefaultRule},
    {u"Stellaris", "dowser", "stellaris", {GameReadyKind::ClassWindow, "stellaris", 1000, 600}},
    {u"Quilsta D3D9 Demo", "orv_demo_launcher", "orv_d3d9_demo", kDefaultRule},
    {u"Quilsta GDI Demo", "orv_demo_launcher", "GdiGame", kDefaultRule},
};

struct WindowClassRow {
  const char* szExe;
  const char* szClass;
  bool bRestoreMain;
};

// Games whose picture is not in their main window.
constexpr WindowClassRow kWindowClasses[] = {
    {"eurotrucks2", "prism3d", false},
    {"amtrucks", "prism3d", false},
    {"TotalWarhammer2", "TW2Main", false},
    {"Terraria.bin.x86_64", "SDL_app", true},
    {"Terraria.bin.x86", "SDL_app", true},
};

constexpr const char* kWindowCaptureModeGames[] = {"Terraria.bin.x86_64", "Terraria.bin.x86", "pyrogenesis"};
// Games drawn without a hookable device, and the GDI demo's window-capture copy.
constexpr const char* kAlwaysWindowCaptureGames[] = {"openttd", "wesnoth", "GdiGameWnd"};
constexpr const char* kCursorOffsetGames[] = {"Civ6Sub"};
constexpr const char* kSkinlessLauncher = "orv_demo_launcher";

template <class List>
bool Listed(const List& list, std::string_view szExeName) {
  for (const char* name : list)
    if (platform::ProcessNameMatches(szExeName, name)) return true;
  return false;
}

}  // namespace

const GAME_READY_RULE& FindGameReadyRule(std::string_view szExeName) {
  for (const ExeRule& row : kReadyRules)
    if (platform::ProcessNameMatches(szExeName, row.szExe)) return row.rule;
  return kDefaultRule;
}

const GAME_LAUNCHER_ENTRY* GetGameLauncherTable() { return kLaunchers; }

bool IsGameLauncherExe(std::string_view szExeName) {
  for (const GAME_LAUNCHER_ENTRY& e : kLaunchers)
    if (platform::ProcessNameMatches(szExeName, e.szLauncherExe)) return true;
  return false;
}

const char* FindGameWindowClass(std::string_view szExeName, bool* pbRestoreMain) {
  if (pbRestoreMain) *pbRestoreMain = false;
  for (const WindowClassRow& row : kWindowClasses) {
    if (!platform::ProcessNameMatches(szExeName, row.szExe)) continue;
    if (pbRestoreMain) *pbRestoreMain = row.bRestoreMain;
    return row.szClass;
  }
  return nullptr;
}

bool IsWindowCaptureModeGame(std::string_view szExeName) { return Listed(kWindowCaptureModeGames, szExeName); }
bool IsAlwaysWindowCaptureGame(std::string_view szExeName) { return Listed(kAlwaysWindowCaptureGames, szExeName); }
bool IsCursorOffsetGame(std::string_view szExeName) { return Listed(kCursorOffsetGames, szExeName); }
bool IsSkinlessLauncher(std::string_view szExeName) {
  return platform::ProcessNameMatches(szExeName, kSkinlessLauncher);
}
