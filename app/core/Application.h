// The process-lifetime platform object of the main program: starts the base library's platform
// when built and takes it down when destroyed.
#pragma once
#include <string>

#include "outside/brisk/KrCore.h"

class CApplication {
 public:
  // On the UI thread, after the QCoreApplication exists: registers the thread as main and
  // logic thread, puts the program folder in front of PATH, routes the base library's log lines into the program's log, makes the core
  // object from "Brisk.dll" in the program folder (a failure is reported with KrAssert and
  // start-up goes on), reads "OrvLiveApp.tpc" from the parent of the program folder and boots
  // the file system, language and core configuration.
  CApplication();
  // Exit notifications, the core's shutdown, the dead-object queue, the core's release.
  ~CApplication();
  CApplication(const CApplication&) = delete;
  CApplication& operator=(const CApplication&) = delete;

  // Puts the program folder in front of PATH: "<folder>:<old>".
  static void AddExeDirToPath();
  // The PATH value with folder (no trailing '/') first; an unset or empty PATH gives the folder
  // alone (an empty entry would mean the current folder). A folder holding ':' cannot be a PATH
  // entry: the old value is returned unchanged.
  static std::string PathWithFolderFirst(const std::string& folder, const char* oldPath);

  // Starts the platform from <parent of the program folder>/<tpcName>. FALSE when the file is
  // missing or unreadable: one log line names it and the platform runs on its defaults.
  BOOL InitPlatform(const WCHAR* tpcName);
  // The last boot step, after the user interface has set its object factory.
  BOOL BootUiFramework();

  // The core object, null when it could not be made (no reference added).
  IKrCore* Core() const { return m_pCore; }
  BOOL PlatformFileRead() const { return m_bPlatformRead; }

 private:
  IKrCore* m_pCore = nullptr;
  BOOL m_bPlatformRead = FALSE;
};
