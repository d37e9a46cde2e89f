// Signed files (stands in for Authenticode): a file carries a detached CMS SignedData in
// "<file>.sig" (DER, SHA-256 or stronger), checked against the trust anchors of a folder
// (res/trust/ in the program folder). Results use the numbers of the Windows trust check.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

namespace platform::crypto {

constexpr HRESULT TRUST_E_PROVIDER_UNKNOWN = static_cast<HRESULT>(0x800B0001u);
constexpr HRESULT TRUST_E_SUBJECT_FORM_UNKNOWN = static_cast<HRESULT>(0x800B0003u);
constexpr HRESULT TRUST_E_SUBJECT_NOT_TRUSTED = static_cast<HRESULT>(0x800B0004u);
constexpr HRESULT TRUST_E_NOSIGNATURE = static_cast<HRESULT>(0x800B0100u);
constexpr HRESULT CERT_E_EXPIRED = static_cast<HRESULT>(0x800B0101u);
constexpr HRESULT CERT_E_UNTRUSTEDROOT = static_cast<HRESULT>(0x800B0109u);
constexpr HRESULT CERT_E_CHAINING = static_cast<HRESULT>(0x800B010Au);
constexpr HRESULT CERT_E_WRONG_USAGE = static_cast<HRESULT>(0x800B0110u);
constexpr HRESULT TRUST_E_EXPLICIT_DISTRUST = static_cast<HRESULT>(0x800B0111u);
constexpr HRESULT TRUST_E_NO_SIGNER_CERT = static_cast<HRESULT>(0x80096002u);
constexpr HRESULT TRUST_E_CERT_SIGNATURE = static_cast<HRESULT>(0x80096004u);
constexpr HRESULT TRUST_E_BAD_DIGEST = static_cast<HRESULT>(0x80096010u);
constexpr HRESULT CRYPT_E_BAD_MSG = static_cast<HRESULT>(0x8009200Du);
constexpr HRESULT CRYPT_E_SECURITY_SETTINGS = static_cast<HRESULT>(0x80092026u);
constexpr HRESULT NTE_BAD_ALGID = static_cast<HRESULT>(0x80090008u);
constexpr HRESULT HRESULT_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);

// Largest signature file read.
constexpr size_t kMaxSignatureSize = 1 << 20;

struct SignatureCheck {
  // S_OK: the signature matches the file, its signer chains to an anchor, is valid now and
  // may sign code. Else the first failure found.
  HRESULT result = E_FAIL;
  // With TRUST_E_NOSIGNATURE: TRUST_E_NOSIGNATURE when there is no signature file,
  // CRYPT_E_BAD_MSG when it cannot be read as one. 0 otherwise.
  HRESULT detail = 0;
  // The signature matches the file (the chain may still be refused).
  bool signatureValid = false;
  // Common name of the certificate that made the signature (set when signatureValid).
  std::string signerName;
  // What went wrong, in OpenSSL's words, for logs.
  std::string reason;
};

// Trust anchors: the certificates of every "*.pem" file of a folder.
class TrustAnchors {
 public:
  TrustAnchors();
  ~TrustAnchors();
  TrustAnchors(const TrustAnchors&) = delete;
  TrustAnchors& operator=(const TrustAnchors&) = delete;

  // Replaces the anchors by those of folder; false when it holds none.
  bool Load(const std::string& folder);
  size_t Count() const { return m_count; }
  void* Store() const { return m_store; }  // X509_STORE*

 private:
  void* m_store = nullptr;
  size_t m_count = 0;
};

// Anchor folder of this process: the one set by SetTrustFolder, else "res/trust/" in the
// program folder. Only the program itself (from its own settings) or a test sets it.
std::string GetTrustFolder();
void SetTrustFolder(const std::string& folder);

// Checks the open file fd (from its first byte) against a detached signature (DER).
SignatureCheck VerifyDetached(int fd, std::string_view signature, const TrustAnchors& anchors);

// An open file whose signature was checked; run or load it from here, never by path again.
class VerifiedFile {
 public:
  VerifiedFile() = default;
  ~VerifiedFile() { Close(); }
  VerifiedFile(VerifiedFile&& o) noexcept { *this = std::move(o); }
  VerifiedFile& operator=(VerifiedFile&& o) noexcept;
  VerifiedFile(const VerifiedFile&) = delete;
  VerifiedFile& operator=(const VerifiedFile&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  int fd() const { return m_fd; }
  const std::string& path() const { return m_path; }
  const SignatureCheck& check() const { return m_check; }
  void Close();

  // Starts this file as a program (fexecve): args[0] is its argv[0]; the environment and
  // working folder are inherited. The child's process id, or -1 with *error = errno.
  // newSession: the child runs in a session of its own (it outlives our terminal and group).
  pid_t Spawn(const std::vector<std::string>& args, int* error = nullptr, bool newSession = false) const;
  // Loads this file as a library (dlopen of the descriptor; no $ORIGIN companions).
  void* Load(std::string* error = nullptr) const;

 private:
  friend SignatureCheck OpenVerified(const std::string&, const TrustAnchors&, VerifiedFile*);
  int m_fd = -1;
  std::string m_path;
  SignatureCheck m_check;
};

// Opens path (regular file, no symbolic link followed) and checks it against path + ".sig".
// On S_OK *out holds the open file; otherwise *out is left closed.
SignatureCheck OpenVerified(const std::string& path, const TrustAnchors& anchors, VerifiedFile* out);

}  // namespace platform::crypto
