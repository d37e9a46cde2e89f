// The program's module: command line, registration, and the run sequence.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installer/program/InstallWorker.h"
#include "installer/program/TrayIcon.h"

namespace jex {

// The start delay is cut to this.
constexpr LONG kMaxSleepMs = 60000;

// Letters, digits, '_', '.' and '-' only (ASCII), not empty.
bool IsValidProductName(const std::u16string& product);
// _wtol: white space, a sign, decimal digits; saturates at the 32-bit limits.
LONG TextToLong(const std::string& text);

// The registration keys under HKEY_CLASSES_ROOT; the result is an HRESULT.
HRESULT RegisterServer(const std::string& modulePath);
HRESULT UnregisterServer();

// What the run needs of the desktop and of the process.
struct RunEnvironment {
  std::shared_ptr<ITrayIcon> tray;
  InstallWorkerFactory worker;
  MainThreadPoster post;
  // The main loop; returns the exit code of the quit message.
  std::function<int()> messageLoop;
};

class CJexInstallerModule {
 public:
  // Whether the program should run; when not, *pnRetCode is its exit code.
  // args[0] is the program.
  bool ParseCommandLine(const std::vector<std::string>& args, HRESULT* pnRetCode);
  int Run(RunEnvironment& env);

  const std::u16string& Product() const { return m_strProduct; }
  const std::u16string& IconName() const { return m_strIcon; }
  LONG Sleep() const { return m_nSleep; }

 private:
  std::u16string m_strProduct;
  std::u16string m_strIcon;
  LONG m_nSleep = 0;
};

}  // namespace jex
