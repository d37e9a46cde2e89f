#include "engine/SourceControlManager.h"

#include <new>

#include "engine/SourceManager.h"

CSourceControlManager* CreateSourceControlManager() { return new (std::nothrow) CSourceManager(); }
