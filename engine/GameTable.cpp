#include "engine/GameTable.h"

#include <cstring>
#include <string>
#include <string_view>

#include "engine/OrvLiveAdmin.h"
#include "platform/win/text.h"

namespace {

struct GameRow {
  const char16_t* name;
  const char16_t* shortName;
  const char16_t* exe[3];  // unused places are null
  bool skin;
};

constexpr size_t Length(const char16_t* text) { return text ? std::char_traits<char16_t>::length(text) : 0; }

// Games with a Linux build, then our two demo games.
constexpr GameRow kGameRows[] = {
    {u"Counter-Strike 2", u"CS2", {u"cs2"}, false},
    {u"Dota 2", u"DOTA2", {u"dota2"}, false},
    {u"Team Fortress 2", u"TF2", {u"tf_linux64", u"tf_linux"}, false},
    {u"Half-Life 2", u"HL2", {u"hl2_linux"}, false},
    {u"Portal 2", u"Portal2", {u"portal2_linux"}, false},
    {u"Stardew Valley", u"Stardew", {u"StardewValley", u"Stardew Valley"}, false},
    {u"Terraria", u"Terraria", {u"Terraria.bin.x86_64", u"Terraria.bin.x86"}, false},
    {u"Factorio", u"Factorio", {u"factorio"}, false},
    {u"RimWorld", u"RimWorld", {u"RimWorldLinux"}, false},
    {u"Celeste", u"Celeste", {u"Celeste.bin.x86_64"}, false},
    {u"Don't Starve Together", u"DST", {u"dontstarve_steam_x64", u"dontstarve_steam"}, false},
    {u"Civilization VI", u"Civ6", {u"Civ6Sub"}, false},
    {u"Cities: Skylines", u"Cities", {u"Cities.x64"}, false},
    {u"Euro Truck Simulator 2", u"ETS2", {u"eurotrucks2"}, false},
    {u"American Truck Simulator", u"ATS", {u"amtrucks"}, false},
    {u"Valheim", u"Valheim", {u"valheim.x86_64"}, false},
    {u"Dead Cells", u"DeadCells", {u"deadcells"}, false},
    {u"Hollow Knight", u"HollowKnight", {u"hollow_knight.x86_64"}, false},
    {u"Shovel Knight", u"ShovelKnight", {u"ShovelKnight"}, false},
    {u"Dying Light", u"DyingLight", {u"DyingLightGame"}, false},
    {u"Shadow of the Tomb Raider", u"SOTTR", {u"ShadowOfTheTombRaider"}, false},
    {u"Rise of the Tomb Raider", u"ROTTR", {u"RiseOfTheTombRaider"}, false},
    {u"Total War: WARHAMMER II", u"TWW2", {u"TotalWarhammer2"}, false},
    {u"XCOM 2", u"XCOM2", {u"XCOM2"}, false},
    {u"Borderlands 2", u"BL2", {u"Borderlands2"}, false},
    {u"Metro Exodus", u"MetroExodus", {u"metroexodus"}, false},
    {u"Mad Max", u"MadMax", {u"MadMax"}, false},
    {u"Tomb Raider", u"TombRaider", {u"TombRaider"}, false},
    {u"Kerbal Space Program", u"KSP", {u"KSP.x86_64"}, false},
    {u"Europa Universalis IV", u"EU4", {u"eu4"}, false},
    {u"Crusader Kings III", u"CK3", {u"ck3"}, false},
    {u"Stellaris", u"Stellaris", {u"stellaris"}, false},
    {u"Hearts of Iron IV", u"HOI4", {u"hoi4"}, false},
    {u"Torchlight II", u"Torchlight2", {u"Torchlight2.bin.x86_64", u"Torchlight2.bin.x86"}, false},
    {u"Pillars of Eternity", u"PoE", {u"PillarsOfEternity"}, false},
    {u"Unturned", u"Unturned", {u"Unturned.x86_64"}, false},
    {u"Albion Online", u"Albion", {u"Albion-Online"}, false},
    {u"SuperTuxKart", u"STK", {u"supertuxkart"}, false},
    {u"0 A.D.", u"0AD", {u"pyrogenesis"}, false},
    {u"Xonotic", u"Xonotic", {u"xonotic-linux64-sdl", u"xonotic-linux64-glx", u"xonotic-sdl"}, false},
    {u"OpenArena", u"OpenArena", {u"openarena", u"openarena.x86_64"}, false},
    {u"Battle for Wesnoth", u"Wesnoth", {u"wesnoth"}, false},
    {u"Minetest", u"Minetest", {u"minetest"}, false},
    {u"OpenTTD", u"OpenTTD", {u"openttd"}, false},
    {u"Warzone 2100", u"Warzone2100", {u"warzone2100"}, false},
    {u"Red Eclipse", u"RedEclipse", {u"redeclipse_linux", u"redeclipse"}, false},
    {u"Teeworlds", u"Teeworlds", {u"teeworlds"}, false},
    {u"SuperTux", u"SuperTux", {u"supertux2"}, false},
    {u"Hedgewars", u"Hedgewars", {u"hedgewars"}, false},
    {u"Quilsta D3D9 Demo", u"D3D9Demo", {u"orv_d3d9_demo", u"orv_demo_launcher"}, true},
    {u"Quilsta GDI Demo", u"GdiDemo", {u"GdiGame", u"orv_demo_launcher"}, false},
};
static_assert(std::size(kGameRows) == kGameTableCount);

template <size_t N>
constexpr bool Fits(const char16_t* text) {
  return Length(text) > 0 && Length(text) < N;
}

constexpr bool RowsFit() {
  int skins = 0;
  for (const GameRow& row : kGameRows) {
    if (!Fits<30>(row.name) || !Fits<30>(row.shortName)) return false;
    if (Length(row.exe[0]) == 0) return false;
    for (const char16_t* exe : row.exe)
      if (Length(exe) >= 50) return false;
    if (row.skin) ++skins;
  }
  return skins == 1;
}
static_assert(RowsFit(), "game names, short names and executable names must fit their fields");

struct Table {
  GAMEINFO entries[kGameTableCount];
  Table() {
    std::memset(entries, 0, sizeof(entries));
    for (int i = 0; i < kGameTableCount; ++i) {
      const GameRow& row = kGameRows[i];
      GAMEINFO& e = entries[i];
      platform::WStrCopy(e.szGameName, std::size(e.szGameName), row.name);
      platform::WStrCopy(e.szShortName, std::size(e.szShortName), row.shortName);
      for (const char16_t* exe : row.exe) {
        if (Length(exe) == 0) break;
        platform::WStrCopy(e.szExeName[e.nExeCount], std::size(e.szExeName[0]), exe);
        ++e.nExeCount;
      }
      e.bGameSkin = row.skin ? TRUE : FALSE;
    }
  }
};

const Table& TheTable() {
  static const Table table;
  return table;
}

}  // namespace

const GAMEINFO* GetGameTable(int* pCount) {
  if (pCount) *pCount = kGameTableCount;
  return TheTable().entries;
}

const GAMEINFO* FindGameInfo(const WCHAR* szGameName) {
  if (!szGameName) return nullptr;
  const std::u16string_view name(szGameName, platform::WStrLen(szGameName, 30));
  for (const GAMEINFO& e : TheTable().entries)
    if (name == std::u16string_view(e.szGameName, platform::WStrLen(e.szGameName, 30))) return &e;
  return nullptr;
}

int COrvLiveAdmin::GetGameList(GAMELIST* pList) {
  if (!pList) return ORVADMIN_E_INVALIDARG;
  std::memset(pList, 0, sizeof(*pList));
  int count = 0;
  const GAMEINFO* table = GetGameTable(&count);
  pList->nCount = count;
  std::memcpy(pList->GameInfo, table, sizeof(GAMEINFO) * static_cast<size_t>(count));
  return ORVADMIN_OK;
}
