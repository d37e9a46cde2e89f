// The process-wide cache home of installer_common_tests: a private folder, set before the first
// use of the cache folder, with an install log present there.
#pragma once
#include <string>

namespace installer_test {
// $XDG_CACHE_HOME of this test process.
const std::string& CacheHome();
// The install log of this process, present from the start.
std::string InstallLogPath();
}  // namespace installer_test
