// Shared pieces of installer_p2p_tests: the process's cache home and install log, the test
// PKI (trusted by this process), and module files.
#pragma once
#include <string>
#include <vector>

#include "installer/common/tests/TestFiles.h"
#include "testbed/pki/TestPki.h"

namespace p2p_test {
// $XDG_CACHE_HOME of this process; its install log exists from the start.
const std::string& CacheHome();
// The entries of the install log written since the last call (UTF-8, one per entry).
std::vector<std::string> TakeLogEntries();
// The PKI whose root this process trusts.
const testbed::TestPki& Pki();
using installer_test::ReadFile;
using installer_test::WriteFile;
// Whether any mapping of this process comes from a file whose name contains text.
bool Mapped(const std::string& text);
}  // namespace p2p_test
