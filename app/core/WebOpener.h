// Opening a web page in the user's browser through a replaceable opener.
#pragma once
#include <string>

#include "platform/win/types.h"

// Opens a web page for the user. Set by the user interface; the default starts "xdg-open"
// with the address as its one argument (no shell).
struct IWebOpener {
  // true when the browser (or the program that hands the address to it) was started.
  virtual bool OpenUrl(const std::string& url) = 0;

 protected:
  ~IWebOpener() = default;
};
// Installs opener (null: the default); returns the previous one.
IWebOpener* SetWebOpener(IWebOpener* opener);
IWebOpener* GetWebOpener();

// Opens an http or https address through the current opener; FALSE for any other scheme,
// an address without a host or with control characters or spaces, or when the opener fails.
// There is no fallback program.
BOOL OpenWebPage(const WCHAR* url);

// The executable file `name` in the first absolute folder of PATH that has it; "" when none.
std::string FindProgramOnPath(const char* name);

// Hands a folder or an address (`what` says which, for the log) to the desktop's opener,
// "xdg-open" from PATH, without waiting for it; it is reaped when it ends. Logged under `who`
// with the target: no opener on PATH, a start that failed, or, once it has ended, a non-zero
// exit status of the opener. FALSE when it could not be started.
BOOL OpenWithDesktop(const char* who, const char* what, const std::string& target);
