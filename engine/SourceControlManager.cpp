#include "engine/SourceControlManager.h"

// The scene is not part of the engine yet: the object runs without a source manager, and its
// scene operations answer as the interface documents for that case.
CSourceControlManager* CreateSourceControlManager() { return nullptr; }
