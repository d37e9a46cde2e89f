#include "app/core/AppHelpers.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/log/AppLog.h"
#include "platform/win/module.h"
#include "platform/win/process.h"
#include "platform/win/text.h"

namespace {

// The program folder as wide text, without checks.
std::u16string ProgramFolder() { return platform::Utf8ToUtf16(platform::GetProgramFolder()); }


}  // namespace

BOOL GetAppDirectory(WCHAR* out, unsigned count) {
  std::u16string folder = ProgramFolder();
  if (!out || folder.empty() || folder.size() > kAppDirectoryMax || count <= folder.size()) return FALSE;
  platform::WStrCopy(out, count, folder);
  return TRUE;
}

int GetExeDirectory(WCHAR* out, int count) {
  std::u16string folder = ProgramFolder();
  if (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  if (!out || count <= 0 || folder.empty() || folder.size() > kAppDirectoryMax ||
      static_cast<size_t>(count) <= folder.size())
    return 0;
  platform::WStrCopy(out, static_cast<size_t>(count), folder);
  return 1;
}

BOOL GetFileVersion(const WCHAR* path, WORD* p1, WORD* p2, WORD* p3, WORD* p4) {
  WORD v[4] = {0, 0, 0, 0};
  bool ok = path && platform::GetFileVersion(platform::Utf16ToUtf8(path), v);
  if (!ok) v[0] = v[1] = v[2] = v[3] = 0;
  if (p1) *p1 = v[0];
  if (p2) *p2 = v[1];
  if (p3) *p3 = v[2];
  if (p4) *p4 = v[3];
  return ok ? TRUE : FALSE;
}

BOOL GetFileVersionStrings(const WCHAR* path, CKrStringW& version, CKrStringW& build) {
  WORD a, b, c, d;
  BOOL ok = GetFileVersion(path, &a, &b, &c, &d);
  version.Format(u"%d.%d.%d", a, b, c);
  build.Format(u"%d", d);
  return ok;
}

BOOL GetAppVersion(CKrStringW& version, CKrStringW& build) {
  std::u16string file = ProgramFolder() + u"OrvLive";
  return GetFileVersionStrings(file.c_str(), version, build);
}

void CloseSocketSafe(SOCKET* s) {
  if (!s) return;
  if (*s != INVALID_SOCKET) platform::net::closesocket(*s);
  *s = INVALID_SOCKET;
}
