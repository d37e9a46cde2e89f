#include "platform/crypto/signature.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"
#include "testbed/pki/TestPki.h"

using namespace platform::crypto;
using testbed::TestPki;

namespace {

class Signature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki = new TestPki;
    ASSERT_TRUE(pki->ok());
    trusted = new TrustAnchors;
    ASSERT_TRUE(trusted->Load(pki->trustDir()));
    other = new TrustAnchors;
    ASSERT_TRUE(other->Load(pki->otherTrustDir()));
  }
  static void TearDownTestSuite() {
    delete other;
    delete trusted;
    delete pki;
  }
  static TestPki* pki;
  static TrustAnchors* trusted;
  static TrustAnchors* other;
  testbed::TempDir dir;
};
TestPki* Signature::pki;
TrustAnchors* Signature::trusted;
TrustAnchors* Signature::other;

std::string Text(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

}  // namespace

TEST_F(Signature, CasesOfOneFile) {
  const std::string maker = TestPki::kMakerName;
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> prepare;  // file exists with some content
    bool otherAnchors;
    HRESULT result, detail;
    bool signatureValid;
    std::string signer;
  };
  auto sign = [](const std::string& who, std::vector<std::string> bag = {}, std::string args = "") {
    return [=](const std::string& f) { ASSERT_TRUE(pki->Sign(f, who, bag, args)); };
  };
  const Case cases[] = {
      {"good", sign("maker"), false, S_OK, 0, true, maker},
      {"good, no signed attributes", sign("maker", {}, "-noattr"), false, S_OK, 0, true, maker},
      {"signer name in other case", sign("maker-case"), false, S_OK, 0, true, "hALVERN software COMPANY limited"},
      {"one byte tampered",
       [](const std::string& f) {
         ASSERT_TRUE(pki->Sign(f, "maker"));
         FILE* fp = fopen(f.c_str(), "r+b");
         fseek(fp, 5000, SEEK_SET);
         fputc('#', fp);
         fclose(fp);
       },
       false, TRUST_E_BAD_DIGEST, 0, false, ""},
      {"byte appended",
       [](const std::string& f) {
         ASSERT_TRUE(pki->Sign(f, "maker"));
         FILE* fp = fopen(f.c_str(), "ab");
         fputc(0, fp);
         fclose(fp);
       },
       false, TRUST_E_BAD_DIGEST, 0, false, ""},
      {"untrusted root", sign("untrusted"), false, CERT_E_UNTRUSTEDROOT, 0, true, maker},
      {"untrusted root, its own anchor", sign("untrusted"), true, S_OK, 0, true, maker},
      {"trusted root not in this anchor folder", sign("maker"), true, CERT_E_UNTRUSTEDROOT, 0, true, maker},
      {"foreign signer", sign("foreign"), false, S_OK, 0, true, "Foreign Software Ltd"},
      {"maker-named certificate in the bag of a foreign signer", sign("foreign", {"maker-extra", "maker"}), false,
       S_OK, 0, true, "Foreign Software Ltd"},
      {"expired", sign("expired"), false, CERT_E_EXPIRED, 0, true, maker},
      {"no code-signing usage", sign("no-codesign"), false, CERT_E_WRONG_USAGE, 0, true, maker},
      {"SHA-1", sign("maker", {}, "-md sha1"), false, NTE_BAD_ALGID, 0, false, ""},
      {"content inside the signature", sign("maker", {}, "-nodetach"), false, TRUST_E_NOSIGNATURE, CRYPT_E_BAD_MSG,
       false, ""},
      {"no .sig", [](const std::string&) {}, false, TRUST_E_NOSIGNATURE, TRUST_E_NOSIGNATURE, false, ""},
      {"garbage .sig",
       [](const std::string& f) {
         FILE* fp = fopen((f + ".sig").c_str(), "wb");
         fputs("0\x82 not DER at all", fp);
         fclose(fp);
       },
       false, TRUST_E_NOSIGNATURE, CRYPT_E_BAD_MSG, false, ""},
      {"signature of another file",
       [](const std::string& f) {
         const std::string o = f + ".other";
         FILE* fp = fopen(o.c_str(), "wb");
         fputs("other content", fp);
         fclose(fp);
         ASSERT_TRUE(pki->Sign(o, "maker"));
         std::filesystem::rename(o + ".sig", f + ".sig");
       },
       false, TRUST_E_BAD_DIGEST, 0, false, ""},
      {".sig is a symbolic link",
       [](const std::string& f) {
         ASSERT_TRUE(pki->Sign(f, "maker"));
         std::filesystem::rename(f + ".sig", f + ".real");
         std::filesystem::create_symlink(f + ".real", f + ".sig");
       },
       false, TRUST_E_NOSIGNATURE, CRYPT_E_BAD_MSG, false, ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("f" + std::to_string(i++) + ".so");
    dir.write(std::filesystem::path(file).filename(), Text(20000));
    c.prepare(file);
    VerifiedFile vf;
    const SignatureCheck r = OpenVerified(file, c.otherAnchors ? *other : *trusted, &vf);
    EXPECT_EQ(r.result, c.result) << std::hex << r.result << " " << r.reason;
    EXPECT_EQ(r.detail, c.detail) << std::hex << r.detail;
    EXPECT_EQ(r.signatureValid, c.signatureValid);
    EXPECT_EQ(r.signerName, c.signer);
    EXPECT_EQ(vf.IsOpen(), c.result == S_OK);
    if (vf.IsOpen()) {
      EXPECT_EQ(lseek(vf.fd(), 0, SEEK_CUR), 0);
    }
  }
}

TEST_F(Signature, FilesThatCannotBeChecked) {
  VerifiedFile vf;
  EXPECT_EQ(OpenVerified(dir.file("missing"), *trusted, &vf).result, HRESULT_FILE_NOT_FOUND);

  dir.write("real", "x");
  ASSERT_TRUE(pki->Sign(dir.file("real"), "maker"));
  ASSERT_EQ(OpenVerified(dir.file("real"), *trusted, &vf).result, S_OK);
  // a link to a well signed file, with a well signed .sig beside it, is not followed
  std::filesystem::create_symlink(dir.file("real"), dir.file("link"));
  std::filesystem::copy_file(dir.file("real.sig"), dir.file("link.sig"));
  EXPECT_EQ(OpenVerified(dir.file("link"), *trusted, &vf).result, TRUST_E_SUBJECT_FORM_UNKNOWN);
  EXPECT_FALSE(vf.IsOpen());
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(OpenVerified(dir.file("fifo"), *trusted, &vf).result, TRUST_E_SUBJECT_FORM_UNKNOWN);

  // no anchors at all: nothing is trusted
  TrustAnchors none;
  EXPECT_FALSE(none.Load(dir.path()));
  EXPECT_EQ(OpenVerified(dir.file("real"), none, &vf).result, CERT_E_UNTRUSTEDROOT);
}

TEST_F(Signature, TheVerifiedDescriptorIsWhatRuns) {
  const std::string bin = getenv("ORV_TEST_DIR");
  const std::string exe = dir.file("setup");
  std::filesystem::copy_file(bin + "/orv_crypto_probe_a", exe);
  chmod(exe.c_str(), 0700);
  ASSERT_TRUE(pki->Sign(exe, "maker"));
  VerifiedFile vf;
  ASSERT_EQ(OpenVerified(exe, *trusted, &vf).result, S_OK);

  // after the check, another (also well signed) program takes the file's place
  const std::string repl = dir.file("setup.new");
  std::filesystem::copy_file(bin + "/orv_crypto_probe_b", repl);
  chmod(repl.c_str(), 0700);
  ASSERT_TRUE(pki->Sign(repl, "maker"));
  std::filesystem::rename(repl, exe);
  std::filesystem::rename(repl + ".sig", exe + ".sig");
  ASSERT_EQ(testbed::RunTool({exe, dir.file("by-path")}), 0);
  EXPECT_EQ(dir.read("by-path"), "b");

  int err = -1;
  const pid_t pid = vf.Spawn({"setup", dir.file("by-fd")}, &err);
  ASSERT_GT(pid, 0) << err;
  EXPECT_EQ(err, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir.read("by-fd"), "a");

  // a file that is not a program reports why
  dir.write("data", "just text");
  ASSERT_TRUE(pki->Sign(dir.file("data"), "maker"));
  VerifiedFile data;
  ASSERT_EQ(OpenVerified(dir.file("data"), *trusted, &data).result, S_OK);
  EXPECT_EQ(data.Spawn({"data"}, &err), -1);
  EXPECT_NE(err, 0);
}

TEST_F(Signature, TheVerifiedDescriptorIsWhatLoads) {
  const std::string bin = getenv("ORV_TEST_DIR");
  const std::string lib = dir.file("libSwarm.so");
  std::filesystem::copy_file(bin + "/liborv_crypto_probelib_a.so", lib);
  ASSERT_TRUE(pki->Sign(lib, "maker"));
  VerifiedFile vf;
  ASSERT_EQ(OpenVerified(lib, *trusted, &vf).result, S_OK);
  std::filesystem::remove(lib);
  std::filesystem::copy_file(bin + "/liborv_crypto_probelib_b.so", lib);

  std::string error;
  void* h = vf.Load(&error);
  ASSERT_NE(h, nullptr) << error;
  auto id = reinterpret_cast<const char* (*)()>(dlsym(h, "probe_id"));
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(id(), "a");
  void* byPath = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(byPath, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char* (*)()>(dlsym(byPath, "probe_id"))(), "b");
  dlclose(byPath);
  dlclose(h);
}

// A library loaded from a descriptor stays loaded under "/proc/self/fd/N" after the descriptor
// is closed; a later file open under the same number must still load itself.
TEST_F(Signature, ALaterFileUnderTheSameDescriptorNumberLoadsItself) {
  const std::string bin = getenv("ORV_TEST_DIR");
  const std::string a = dir.file("a/libSwarm.so"), b = dir.file("b/libSwarm.so");
  std::filesystem::create_directories(dir.file("a"));
  std::filesystem::create_directories(dir.file("b"));
  std::filesystem::copy_file(bin + "/liborv_crypto_probelib_a.so", a);
  std::filesystem::copy_file(bin + "/liborv_crypto_probelib_b.so", b);
  ASSERT_TRUE(pki->Sign(a, "maker"));
  ASSERT_TRUE(pki->Sign(b, "maker"));
  void* first = nullptr;
  int number = -1;
  {
    VerifiedFile vf;
    ASSERT_EQ(OpenVerified(a, *trusted, &vf).result, S_OK);
    number = vf.fd();
    first = vf.Load();
    ASSERT_NE(first, nullptr);
  }
  VerifiedFile vf;
  ASSERT_EQ(OpenVerified(b, *trusted, &vf).result, S_OK);
  ASSERT_EQ(vf.fd(), number);  // the lowest free number again
  std::string error;
  void* second = vf.Load(&error);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_NE(second, first);
  EXPECT_STREQ(reinterpret_cast<const char* (*)()>(dlsym(second, "probe_id"))(), "b");
  dlclose(second);
  dlclose(first);
}

TEST(TrustFolder, DefaultIsTheProgramFoldersAndCanBeSet) {
  const std::string def = GetTrustFolder();
  EXPECT_TRUE(def.size() > 10 && def.compare(def.size() - 10, 10, "res/trust/") == 0) << def;
  SetTrustFolder("/x/anchors");
  EXPECT_EQ(GetTrustFolder(), "/x/anchors/");
  SetTrustFolder("");
  EXPECT_EQ(GetTrustFolder(), def);
}
