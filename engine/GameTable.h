// The built-in table of supported games (display name, short name, executable names, skin flag).
#pragma once
#include "engine/AdminRecords.h"

constexpr int kGameTableCount = 51;

// The table's entries in their fixed order; *pCount gets their number.
const GAMEINFO* GetGameTable(int* pCount);
// The entry whose display name equals szGameName exactly (letter case matters), or nullptr.
const GAMEINFO* FindGameInfo(const WCHAR* szGameName);
