#include "installer/common/InstallLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "installer/common/InstallFiles.h"
#include "platform/win/sync.h"
#include "platform/win/text.h"
#include "platform/win/time.h"

namespace {

constexpr size_t kMessageChars = 1024;
constexpr size_t kPathChars = 260;

// Cuts UTF-16 text to at most n units, never inside a surrogate pair.
void CutUtf16(std::u16string* s, size_t n) { s->resize(platform::Utf16CutLength(*s, n)); }

// Appends text to the file as "a,ccs=UNICODE" does: an empty file gets a UTF-16LE BOM and
// UTF-16LE text, a file with a UTF-8 BOM gets UTF-8, any other UTF-16LE. One write per entry.
void Append(const std::string& path, const std::u16string& text) {
  // Into our own folder, never through a link; only a plain file of ours with no other name.
  const size_t slash = path.rfind('/');
  const int dir = slash == std::string::npos ? -1 : platform::OpenPrivateDir(path.substr(0, slash + 1), false);
  if (dir < 0) return;
  const int fd = openat(dir, path.c_str() + slash + 1, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  close(dir);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
    close(fd);
    return;
  }
  unsigned char head[3] = {0, 0, 0};
  const bool empty = st.st_size == 0;
  const bool utf8 = !empty && pread(fd, head, 3, 0) == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
  std::string bytes;
  if (utf8) {
    bytes = platform::Utf16ToUtf8(text);
  } else {
    if (empty) bytes = "\xFF\xFE";
    for (char16_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace

void CInstallLog::Start() {
  m_started = true;
  std::string folder = m_folder;
  if (!m_folderGiven && (!GetInstallCacheFolder(&folder) || folder.empty())) return;
  std::u16string path = platform::Utf8ToUtf16(folder + "install.log");
  CutUtf16(&path, kPathChars - 1);
  m_path = platform::Utf16ToUtf8(path);
  struct stat st;
  if (lstat(m_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  m_on = true;
  Append(m_path, u"\r\r\r\r*********************************\r");
}

bool CInstallLog::IsOn() {
  std::lock_guard<std::mutex> l(m_lock);
  return m_on;
}

void CInstallLog::WriteV(const char* format, va_list args) {
  std::lock_guard<std::mutex> l(m_lock);
  if (!m_started) Start();
  if (!m_on || !format) return;

  va_list copy;
  va_copy(copy, args);
  const int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return;
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  vsnprintf(buf.data(), buf.size(), format, args);
  std::u16string text = platform::Utf8ToUtf16(std::string_view(buf.data(), static_cast<size_t>(n)));
  CutUtf16(&text, kMessageChars - 1);
  if (text.empty()) return;
  for (char16_t& c : text)
    if (c == u'\n') c = u'\r';
  if (text.back() != u'\r') text += u'\r';
  if (text.size() >= 2 && text[text.size() - 2] == u'\r') text.pop_back();

  SYSTEMTIME t;
  platform::GetLocalTime(&t);
  char stamp[64];
  snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d %03d ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
           t.wSecond, t.wMilliseconds);
  Append(m_path, platform::Utf8ToUtf16(stamp) + text);
}

void CInstallLog::Write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(format, args);
  va_end(args);
}

void InstallLog(const char* format, ...) {
  static CInstallLog* log = new CInstallLog;  // lives until the process ends, as writers may
  va_list args;
  va_start(args, format);
  log->WriteV(format, args);
  va_end(args);
}
