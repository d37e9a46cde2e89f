#include "installer/common/Signature.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "installer/common/InstallFiles.h"
#include "installer/common/tests/InstallerTestEnv.h"
#include "testbed/common/TempDir.h"
#include "testbed/pki/TestPki.h"

using namespace platform::crypto;
using testbed::TestPki;

namespace {

class InstallerSignature : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    pki = new TestPki;
    ASSERT_TRUE(pki->ok());
    SetTrustFolder(pki->trustDir());
  }
  static void TearDownTestSuite() {
    SetTrustFolder("");
    delete pki;
  }
  // A file of the folder, signed by who (none: unsigned).
  void Make(const std::string& name, const std::string& who, std::vector<std::string> bag = {}) {
    dir.write(name, "module " + name + std::string(5000, '.'));
    if (!who.empty()) {
      ASSERT_TRUE(pki->Sign(dir.file(name), who, bag));
    }
  }
  static std::string LogText() {
    std::ifstream in(installer_test::InstallLogPath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string s;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) s += bytes[i];
    return s;
  }
  static TestPki* pki;
  testbed::TempDir dir;
};
TestPki* InstallerSignature::pki;

// Records the reasons of failed checks while it lives.
class LoggedReasons {
 public:
  LoggedReasons() { SetSignatureLog(&Record); }
  ~LoggedReasons() { SetSignatureLog(nullptr); }
  // What was logged since the last call, one line each.
  std::string Take() { return std::exchange(Text(), std::string()); }

 private:
  static std::string& Text() {
    static std::string text;
    return text;
  }
  static void Record(const std::string& line) { Text() += line + "\n"; }
};

}  // namespace

TEST_F(InstallerSignature, TrustAndSignerOfOneFile) {
  struct Case {
    const char* name;
    std::function<void(InstallerSignature*, const std::string& file)> make;
    BOOL trust;
    std::string text;  // printed by VerifyTrust; %s is the path
    BOOL signer;
  } cases[] = {
      {"good", [](auto* t, auto& f) { t->Make(f, "maker"); }, TRUE, "", TRUE},
      {"signer name in other case", [](auto* t, auto& f) { t->Make(f, "maker-case"); }, TRUE, "", TRUE},
      {"one byte tampered",
       [](auto* t, auto& f) {
         t->Make(f, "maker");
         std::string s = t->dir.read(f);
         s[100] ^= 1;
         t->dir.write(f, s);
       },
       FALSE, "Error is: 0x80096010.\n", FALSE},
      {"untrusted root", [](auto* t, auto& f) { t->Make(f, "untrusted"); }, FALSE, "Error is: 0x800b0109.\n", TRUE},
      {"expired", [](auto* t, auto& f) { t->Make(f, "expired"); }, FALSE, "Error is: 0x800b0101.\n", TRUE},
      {"foreign signer", [](auto* t, auto& f) { t->Make(f, "foreign"); }, TRUE, "", FALSE},
      {"maker-named certificate beside a foreign signer",
       [](auto* t, auto& f) { t->Make(f, "foreign", {"maker-extra"}); }, TRUE, "", FALSE},
      {"not signed", [](auto* t, auto& f) { t->Make(f, ""); }, FALSE, "The file \"%s\" is not signed.\n", FALSE},
      {"unreadable signature",
       [](auto* t, auto& f) {
         t->Make(f, "");
         t->dir.write(f + ".sig", "garbage");
       },
       FALSE, "An unknown error occurred trying to verify the signature of the \"%s\" file.\n", FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".so";
    c.make(this, name);
    const std::string path = dir.file(name);
    CSignature sig;
    // The reason goes to the log, never to standard output.
    LoggedReasons reasons;
    testing::internal::CaptureStdout();
    EXPECT_EQ(sig.VerifyTrust(path), c.trust);
    std::string text = c.text;
    if (text.find("%s") != std::string::npos) text.replace(text.find("%s"), 2, path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(reasons.Take(), text);
    EXPECT_EQ(sig.VerifySigner(path), c.signer);

    VerifiedFile vf;
    testing::internal::CaptureStdout();
    EXPECT_EQ(sig.VerifyFile(path, &vf), c.trust && c.signer);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(reasons.Take(), text);
    EXPECT_EQ(vf.IsOpen(), c.trust && c.signer);
  }
  EXPECT_FALSE(CSignature().VerifySigner(""));
  // another expected signer
  Make("by-foreign.so", "foreign");
  EXPECT_TRUE(CSignature("FOREIGN software ltd").VerifySigner(dir.file("by-foreign.so")));
  EXPECT_FALSE(CSignature("Foreign Software").VerifySigner(dir.file("by-foreign.so")));
}

TEST_F(InstallerSignature, ReasonTexts) {
  struct Case {
    HRESULT result, detail;
    const char* text;
  } cases[] = {
      {TRUST_E_NOSIGNATURE, TRUST_E_NOSIGNATURE, "The file \"/p/a.so\" is not signed.\n"},
      {TRUST_E_NOSIGNATURE, TRUST_E_SUBJECT_FORM_UNKNOWN, "The file \"/p/a.so\" is not signed.\n"},
      {TRUST_E_NOSIGNATURE, TRUST_E_PROVIDER_UNKNOWN, "The file \"/p/a.so\" is not signed.\n"},
      {TRUST_E_NOSIGNATURE, CRYPT_E_BAD_MSG,
       "An unknown error occurred trying to verify the signature of the \"/p/a.so\" file.\n"},
      {TRUST_E_EXPLICIT_DISTRUST, 0, "The signature is present, but specifically disallowed.\n"},
      {TRUST_E_SUBJECT_NOT_TRUSTED, 0, "The signature is present, but not trusted.\n"},
      {CRYPT_E_SECURITY_SETTINGS, 0,
       "CRYPT_E_SECURITY_SETTINGS - The hash representing the subject or the publisher wasn't explicitly trusted by "
       "the admin and admin policy has disabled user trust. No signature, publisher or timestamp errors.\n"},
      {CERT_E_WRONG_USAGE, 0, "Error is: 0x800b0110.\n"},
  };
  for (const Case& c : cases) {
    SignatureCheck check;
    check.result = c.result;
    check.detail = c.detail;
    EXPECT_EQ(TrustFailureText(check, "/p/a.so"), c.text);
  }
}

TEST_F(InstallerSignature, EveryModuleOfAFolder) {
  testing::internal::CaptureStdout();
  // empty, missing, or nothing that matches
  EXPECT_FALSE(VerifyAllFileSignature(dir.dir(), "*.so"));
  EXPECT_FALSE(VerifyAllFileSignature(dir.file("missing/"), "*.so"));
  Make("readme.txt", "maker");
  EXPECT_FALSE(VerifyAllFileSignature(dir.dir(), "*.so"));

  Make("libSwarmapi.so", "maker");
  Make("libSwarmcore.so", "maker-case");
  Make("libSwarmapp.so", "maker");
  EXPECT_TRUE(VerifyAllFileSignature(dir.dir(), "*.so"));
  // every file, but never the signatures themselves
  EXPECT_TRUE(VerifyAllFileSignature(dir.dir(), "*"));

  // one bad module among good ones, found also in other letter case
  Make("LIBEXTRA.SO", "foreign", {"maker-extra"});
  const size_t before = LogText().size();
  EXPECT_FALSE(VerifyAllFileSignature(dir.dir(), "*.so"));
  const std::string added = LogText().substr(before);
  EXPECT_NE(added.find("[VerifyAllFileSignature]Illegal Module:[" + dir.file("LIBEXTRA.SO") + "]!\r"),
            std::string::npos)
      << added;
  EXPECT_EQ(added.find("Swarm"), std::string::npos);
  std::filesystem::remove(dir.file("LIBEXTRA.SO"));

  Make("libSwarmcore.so", "");  // replaced by an unsigned one, the old .sig removed
  std::filesystem::remove(dir.file("libSwarmcore.so.sig"));
  EXPECT_FALSE(VerifyAllFileSignature(dir.dir(), "*.so"));
  EXPECT_NE(LogText().find("Illegal Module:[" + dir.file("libSwarmcore.so") + "]!\r"), std::string::npos);
  // By default the reason is an entry of the install log.
  EXPECT_NE(LogText().find("The file \"" + dir.file("libSwarmcore.so") + "\" is not signed.\r"), std::string::npos);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
