// Small helpers of the main program: its folder and version, the local IP address, sockets
// with a bounded connect, and opening a web page in the user's browser.
#pragma once
#include <string>

#include "app/core/WebOpener.h"
#include "base/socket/SocketHelpers.h"  // ConnectWithTimeout(SOCKET*, address, port, attempts)
#include "outside/brisk/KrString.h"
#include "platform/win/types.h"

// The longest program folder the helpers hand out (characters, without the terminator).
constexpr unsigned kAppDirectoryMax = 511;

// The program's folder with its trailing '/' into out. FALSE (out untouched) for a null
// buffer, a count not larger than the folder's length (room for the terminator is needed),
// or a folder longer than kAppDirectoryMax.
BOOL GetAppDirectory(WCHAR* out, unsigned count);
// The same folder without the trailing '/': 1; 0 (out untouched) under the same conditions.
int GetExeDirectory(WCHAR* out, int count);

// The file's version note: p1.p2.p3.p4; all 0 and FALSE when the file has none. Null out
// pointers are skipped.
BOOL GetFileVersion(const WCHAR* path, WORD* p1, WORD* p2, WORD* p3, WORD* p4);
// For the file: version = "%d.%d.%d" of p1, p2, p3 and build = "%d" of p4; FALSE (both set
// from zeros) when it has no version.
BOOL GetFileVersionStrings(const WCHAR* path, CKrStringW& version, CKrStringW& build);
// The same for "OrvLive" in the program folder.
BOOL GetAppVersion(CKrStringW& version, CKrStringW& build);

// Closes the socket unless it is invalid, then marks it invalid. A null pointer is ignored.
void CloseSocketSafe(SOCKET* s);
