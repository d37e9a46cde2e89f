#include "outside/brisk/KrAssert.h"

#include <atomic>
#include <cstdio>

#include "platform/win/text.h"

namespace {

std::atomic<KrLogFunction> g_logFunction{nullptr};

void ToStderr(const char* line) { fprintf(stderr, "%s\n", line); }

}  // namespace

void KrSetLogFunction(KrLogFunction fn) { g_logFunction.store(fn); }

void KrLog(const char* format, ...) {
  char line[2048];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  KrLogFunction fn = g_logFunction.load();
  (fn ? fn : ToStderr)(line);
}

int KrAssert(const WCHAR* expression, const WCHAR* file, int line) {
  std::u16string_view name = file ? std::u16string_view(file) : std::u16string_view();
  size_t slash = name.find_last_of(u"/\\");
  if (slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
  size_t dot = name.rfind(u'.');
  if (dot != std::u16string_view::npos && dot > 0) name = name.substr(0, dot);
  std::string expr = expression ? platform::Utf16ToUtf8(expression) : std::string();
  KrLog("KrAssert: %s, file %s, line %d", expr.c_str(), platform::Utf16ToUtf8(name).c_str(), line);
  return 0;
}
