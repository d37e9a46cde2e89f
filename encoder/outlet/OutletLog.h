// The module log "Outlets.log" beside the output library, and the settings file path.
#pragma once
#include <string>

#include "encoder/common/ModuleLog.h"

CModuleLog& OutletLog();
// MivLiveCodec.ini in the folder of the output library.
std::string OutletSettingFile();
std::string OutletFolder();
