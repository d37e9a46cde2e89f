// The test PKI of testbed/pki/orv-test-pki, made once into a private folder, and signing of
// files with it (tests only).
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

namespace testbed {

class TestPki {
 public:
  // Common name of the maker's certificates ("maker", "maker-extra", "expired", "untrusted",
  // "no-codesign"); "maker-case" carries it in other letter case.
  static constexpr const char* kMakerName = "Halvern Software Company Limited";

  // Makes the PKI; ok() tells whether it worked.
  TestPki() { m_ok = !m_dir.path().empty() && Run({Script(), "make", m_dir.path()}) == 0; }

  bool ok() const { return m_ok; }
  const std::string& dir() const { return m_dir.path(); }
  // Anchor folder that trusts the test root only (ends with '/').
  std::string trustDir() const { return m_dir.dir() + "trust/"; }
  // Anchor folder that trusts only the other root (the one "untrusted" is under).
  std::string otherTrustDir() const { return m_dir.dir() + "other-trust/"; }
  std::string cert(const std::string& who) const { return m_dir.file(who + ".pem"); }

  // Writes file + ".sig" signed by WHO, with the certificates of BAG in the signature.
  // extraArgs go to `openssl cms -sign` ("-md sha1", "-noattr", "-nodetach").
  bool Sign(const std::string& file, const std::string& who, const std::vector<std::string>& bag = {},
            const std::string& extraArgs = "") const {
    std::vector<std::string> args = {Script(), "sign", m_dir.path(), who, file};
    args.insert(args.end(), bag.begin(), bag.end());
    if (!extraArgs.empty()) {
      setenv("ORV_PKI_SIGN_ARGS", extraArgs.c_str(), 1);
    }
    const int rc = Run(args);
    unsetenv("ORV_PKI_SIGN_ARGS");
    return rc == 0;
  }

  static std::string Script() {
    const char* src = getenv("ORV_SOURCE_DIR");
    return std::string(src ? src : ORV_TEST_PKI_SOURCE_DIR) + "/testbed/pki/orv-test-pki";
  }

 private:
  static int Run(const std::vector<std::string>& args) {
    std::string out;
    return RunTool(args, &out, true);
  }

  TempDir m_dir;
  bool m_ok = false;
};

}  // namespace testbed
