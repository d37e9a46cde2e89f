// The settings every frame thread of the engine applies: stored by
// IOrvLiveAdmin::UpdateGlobalSetting, copied out once per frame.
#pragma once
#include "engine/AdminRecords.h"

// Copies the current settings into *pOut under the settings lock; 0, or -7 for NULL.
int GetGlobalSetting(GLOBALSETTING* pOut);
// Stores a whole record under the settings lock.
void SetGlobalSetting(const GLOBALSETTING& setting);
