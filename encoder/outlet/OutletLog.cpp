#include "encoder/outlet/OutletLog.h"

#include "encoder/common/CodecSetting.h"
#include "platform/win/module.h"

CModuleLog& OutletLog() {
  static CModuleLog log("Outlets.log");
  return log;
}

std::string OutletFolder() { return platform::ThisModuleFolder(); }

std::string OutletSettingFile() { return OutletFolder() + kCodecSettingFile; }
