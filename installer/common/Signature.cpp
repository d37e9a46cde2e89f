#include "installer/common/Signature.h"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "installer/common/InstallLog.h"
#include "platform/win/text.h"

using namespace platform::crypto;

std::string TrustFailureText(const SignatureCheck& check, const std::string& path) {
  char buf[160];
  switch (static_cast<uint32_t>(check.result)) {
    case static_cast<uint32_t>(TRUST_E_NOSIGNATURE):
      if (check.detail == TRUST_E_NOSIGNATURE || check.detail == TRUST_E_SUBJECT_FORM_UNKNOWN ||
          check.detail == TRUST_E_PROVIDER_UNKNOWN)
        return "The file \"" + path + "\" is not signed.\n";
      return "An unknown error occurred trying to verify the signature of the \"" + path + "\" file.\n";
    case static_cast<uint32_t>(TRUST_E_EXPLICIT_DISTRUST):
      return "The signature is present, but specifically disallowed.\n";
    case static_cast<uint32_t>(TRUST_E_SUBJECT_NOT_TRUSTED):
      return "The signature is present, but not trusted.\n";
    case static_cast<uint32_t>(CRYPT_E_SECURITY_SETTINGS):
      return "CRYPT_E_SECURITY_SETTINGS - The hash representing the subject or the publisher wasn't explicitly "
             "trusted by the admin and admin policy has disabled user trust. No signature, publisher or timestamp "
             "errors.\n";
    default:
      snprintf(buf, sizeof buf, "Error is: 0x%x.\n", static_cast<unsigned>(check.result));
      return buf;
  }
}

SignatureCheck CSignature::Check(const std::string& path, VerifiedFile* out) {
  TrustAnchors anchors;
  anchors.Load(GetTrustFolder());
  VerifiedFile local;
  return OpenVerified(path, anchors, out ? out : &local);
}

bool CSignature::SignerMatches(const SignatureCheck& c) const {
  return c.signatureValid && !c.signerName.empty() && platform::IEquals(c.signerName, m_signer);
}

namespace {

void ToInstallLog(const std::string& text) { InstallLog("%s", text.c_str()); }

std::atomic<SignatureLogFn> g_signatureLog{&ToInstallLog};

void PrintFailure(const SignatureCheck& c, const std::string& path) {
  std::string text = TrustFailureText(c, path);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  g_signatureLog.load()(text);
}

}  // namespace

SignatureLogFn SetSignatureLog(SignatureLogFn fn) { return g_signatureLog.exchange(fn ? fn : &ToInstallLog); }

BOOL CSignature::VerifyTrust(const std::string& path) {
  const SignatureCheck c = Check(path, nullptr);
  if (c.result == S_OK) return TRUE;
  PrintFailure(c, path);
  return FALSE;
}

BOOL CSignature::VerifySigner(const std::string& path) {
  if (path.empty()) return FALSE;
  return SignerMatches(Check(path, nullptr)) ? TRUE : FALSE;
}

BOOL CSignature::VerifyFile(const std::string& path, VerifiedFile* out) {
  out->Close();
  const SignatureCheck c = Check(path, out);
  if (c.result != S_OK) {
    PrintFailure(c, path);
    return FALSE;
  }
  if (!SignerMatches(c)) {
    out->Close();
    return FALSE;
  }
  return TRUE;
}

BOOL VerifyAllFileSignature(const std::string& folder, const std::string& pattern) {
  DIR* d = opendir(folder.c_str());
  if (!d) return FALSE;
  std::vector<std::string> names;
  int error = 0;
  for (;;) {
    errno = 0;
    dirent* e = readdir(d);
    if (!e) {
      error = errno;
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string lower = platform::ToLowerAscii(name);
    if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".sig") == 0) continue;
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  if (names.empty() && error == 0) return FALSE;
  CSignature signature;
  for (const std::string& name : names) {
    const std::string path = folder + name;
    VerifiedFile checked;
    if (!signature.VerifyFile(path, &checked)) {
      InstallLog("[VerifyAllFileSignature]Illegal Module:[%s]!", path.c_str());
      return FALSE;
    }
  }
  if (error != 0) {
    InstallLog("[VerifyAllFileSignature]FindNextFile error. Error is %u.\n", static_cast<unsigned>(error));
    return FALSE;
  }
  return TRUE;
}
