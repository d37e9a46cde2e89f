// Signature check of downloaded files: trust (signature, chain to the anchors of
// platform::crypto::GetTrustFolder(), code-signing usage) and signer (the common name of the
// certificate that actually signed, compared without regard to case).
#pragma once
#include <string>

#include "platform/crypto/signature.h"
#include "platform/win/types.h"

// The maker's name in its code-signing certificates.
inline constexpr const char* kMakerSignerName = "Halvern Software Company Limited";

class CSignature {
 public:
  CSignature() = default;
  // Another expected signer name (e.g. a publisher name from settings).
  explicit CSignature(std::string expectedSigner) : m_signer(std::move(expectedSigner)) {}
  virtual ~CSignature() = default;

  // TRUE when the file's signature is valid and trusted; otherwise the reason goes to the log
  // (SetSignatureLog).
  BOOL VerifyTrust(const std::string& path);
  // TRUE when the certificate that signed the file carries the expected common name.
  BOOL VerifySigner(const std::string& path);
  // Both checks on one open file, which is handed back in *out for running or loading.
  BOOL VerifyFile(const std::string& path, platform::crypto::VerifiedFile* out);

 private:
  platform::crypto::SignatureCheck Check(const std::string& path, platform::crypto::VerifiedFile* out);
  bool SignerMatches(const platform::crypto::SignatureCheck& c) const;

  std::string m_signer = kMakerSignerName;
};

// TRUE when at least one file of folder (ending with '/') matches pattern ("*.so"; case-
// insensitive; "*.sig" files never match) and every match passes both checks. A failing file
// is written to the install log.
BOOL VerifyAllFileSignature(const std::string& folder, const std::string& pattern);

// Where the reason of a failed trust check goes, as one text without its line end: the install
// log unless a program names its own log. Null restores the install log; the previous one is
// returned.
using SignatureLogFn = void (*)(const std::string& text);
SignatureLogFn SetSignatureLog(SignatureLogFn fn);

// The text VerifyTrust logs for a failed check of path.
std::string TrustFailureText(const platform::crypto::SignatureCheck& check, const std::string& path);
