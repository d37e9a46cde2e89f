#include "platform/crypto/signature.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/win/module.h"

extern char** environ;

namespace platform::crypto {

namespace {

template <typename T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

void FreeCertStack(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }
void FreeStackOnly(STACK_OF(X509) * s) { sk_X509_free(s); }
using CertStack = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeCertStack>>;
using CertRefs = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeStackOnly>>;

SignatureCheck Fail(HRESULT result, std::string reason, HRESULT detail = 0) {
  SignatureCheck c;
  c.result = result;
  c.detail = detail;
  c.reason = std::move(reason);
  return c;
}

// A signature that cannot be read as ours counts as absent, for an unknown reason.
SignatureCheck BadMessage(std::string reason) {
  return Fail(TRUST_E_NOSIGNATURE, std::move(reason), CRYPT_E_BAD_MSG);
}

HRESULT FromChainError(int err) {
  switch (err) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return CERT_E_UNTRUSTEDROOT;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return CERT_E_EXPIRED;
    case X509_V_ERR_CERT_UNTRUSTED:
      return TRUST_E_SUBJECT_NOT_TRUSTED;
    case X509_V_ERR_CERT_REJECTED:
      return TRUST_E_EXPLICIT_DISTRUST;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
      return TRUST_E_CERT_SIGNATURE;
    case X509_V_ERR_INVALID_PURPOSE:
      return CERT_E_WRONG_USAGE;
    default:
      return CERT_E_CHAINING;
  }
}

// Why CMS_verify gave up, from the OpenSSL errors (which are taken off the queue).
HRESULT FromCmsErrors(std::string* text) {
  HRESULT result = CRYPT_E_BAD_MSG;
  unsigned long e;
  char buf[256];
  while ((e = ERR_get_error()) != 0) {
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text->empty()) *text += "; ";
    *text += buf;
    if (ERR_GET_LIB(e) != ERR_LIB_CMS || result != CRYPT_E_BAD_MSG) continue;
    switch (ERR_GET_REASON(e)) {
      case CMS_R_CONTENT_VERIFY_ERROR:
      case CMS_R_VERIFICATION_FAILURE:
        result = TRUST_E_BAD_DIGEST;
        break;
      case CMS_R_SIGNER_CERTIFICATE_NOT_FOUND:
        result = TRUST_E_NO_SIGNER_CERT;
        break;
      default:
        break;
    }
  }
  return result;
}

std::string CommonName(X509* cert) {
  X509_NAME* name = X509_get_subject_name(cert);
  const int i = name ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
  if (i < 0) return std::string();
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
  if (n < 0) return std::string();
  std::string cn(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  // a name with an embedded zero is no name
  if (cn.find('\0') != std::string::npos) return std::string();
  return cn;
}

bool MayCodeSign(X509* cert) {
  const uint32_t flags = X509_get_extension_flags(cert);
  if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(cert) & XKU_CODE_SIGN)) return false;
  if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE)) return false;
  return !(flags & EXFLAG_CA);
}

bool StrongDigest(CMS_SignerInfo* si) {
  X509_ALGOR* dig = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &dig, nullptr);
  const ASN1_OBJECT* obj = nullptr;
  if (!dig) return false;
  X509_ALGOR_get0(&obj, nullptr, nullptr, dig);
  const int nid = OBJ_obj2nid(obj);
  return nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512;
}

// Reads a small regular file without following a symbolic link; errno on failure.
bool ReadSmallFile(const std::string& path, size_t cap, std::string* out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > cap)) {
    errno = S_ISREG(st.st_mode) ? EFBIG : EINVAL;
    ok = false;
  }
  out->clear();
  char buf[65536];
  while (ok) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
    if (out->size() > cap) {
      errno = EFBIG;
      ok = false;
    }
  }
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

std::mutex g_folderLock;
std::string g_trustFolder;

}  // namespace

TrustAnchors::TrustAnchors() = default;

TrustAnchors::~TrustAnchors() { X509_STORE_free(static_cast<X509_STORE*>(m_store)); }

bool TrustAnchors::Load(const std::string& folder) {
  X509_STORE_free(static_cast<X509_STORE*>(m_store));
  m_count = 0;
  X509_STORE* store = X509_STORE_new();
  m_store = store;
  if (!store) return false;
  // Code-signing leaves carry no e-mail or TLS usage, so OpenSSL is told "any" and the
  // code-signing usage is checked here.
  X509_VERIFY_PARAM* param = X509_STORE_get0_param(store);
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_ANY);
  X509_VERIFY_PARAM_set_auth_level(param, 2);

  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".pem") == 0) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string text;
    if (!ReadSmallFile(dir + n, kMaxSignatureSize, &text)) continue;
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      if (X509_STORE_add_cert(store, cert) == 1) ++m_count;
      X509_free(cert);
    }
  }
  ERR_clear_error();
  return m_count > 0;
}

std::string GetTrustFolder() {
  std::lock_guard<std::mutex> l(g_folderLock);
  if (!g_trustFolder.empty()) return g_trustFolder;
  return GetProgramFolder() + "res/trust/";
}

void SetTrustFolder(const std::string& folder) {
  std::lock_guard<std::mutex> l(g_folderLock);
  g_trustFolder = folder;
  if (!g_trustFolder.empty() && g_trustFolder.back() != '/') g_trustFolder += '/';
}

SignatureCheck VerifyDetached(int fd, std::string_view signature, const TrustAnchors& anchors) {
  ERR_clear_error();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(signature.data());
  const unsigned char* end = p + signature.size();
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(signature.size())));
  if (!cms || p != end) {
    std::string why;
    FromCmsErrors(&why);
    return BadMessage("not a DER CMS structure: " + why);
  }
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return BadMessage("not SignedData");
  if (!CMS_is_detached(cms.get())) return BadMessage("the signature carries its content");
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
  if (!infos || sk_CMS_SignerInfo_num(infos) != 1) return BadMessage("not exactly one signer");
  if (!StrongDigest(sk_CMS_SignerInfo_value(infos, 0))) return Fail(NTE_BAD_ALGID, "digest weaker than SHA-256");

  if (lseek(fd, 0, SEEK_SET) != 0) return Fail(E_FAIL, "file cannot be read from its start");
  BioPtr content(BIO_new_fd(fd, BIO_NOCLOSE));
  const int ok = CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr,
                            CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
  lseek(fd, 0, SEEK_SET);
  if (ok != 1) {
    std::string why;
    const HRESULT r = FromCmsErrors(&why);
    return r == CRYPT_E_BAD_MSG ? BadMessage(why) : Fail(r, why);
  }

  // The signer is the certificate that made the signature, never another one of the bag.
  CertRefs signers(CMS_get0_signers(cms.get()));
  if (!signers || sk_X509_num(signers.get()) != 1) return BadMessage("signer certificate not found");
  X509* signer = sk_X509_value(signers.get(), 0);
  SignatureCheck c;
  c.signatureValid = true;
  c.signerName = CommonName(signer);

  CertStack bag(CMS_get1_certs(cms.get()));
  CtxPtr ctx(X509_STORE_CTX_new());
  X509_STORE* store = static_cast<X509_STORE*>(anchors.Store());
  if (!ctx || !store || X509_STORE_CTX_init(ctx.get(), store, signer, bag.get()) != 1) {
    c.result = CERT_E_UNTRUSTEDROOT;
    c.reason = "no trust anchors";
    return c;
  }
  if (X509_verify_cert(ctx.get()) != 1) {
    const int err = X509_STORE_CTX_get_error(ctx.get());
    c.result = FromChainError(err);
    c.reason = X509_verify_cert_error_string(err);
    ERR_clear_error();
    return c;
  }
  if (!MayCodeSign(signer)) {
    c.result = CERT_E_WRONG_USAGE;
    c.reason = "signer certificate has no code-signing usage";
    return c;
  }
  c.result = S_OK;
  return c;
}

SignatureCheck OpenVerified(const std::string& path, const TrustAnchors& anchors, VerifiedFile* out) {
  out->Close();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) return Fail(HRESULT_FILE_NOT_FOUND, "no such file");
    if (e == ELOOP) return Fail(TRUST_E_SUBJECT_FORM_UNKNOWN, "a symbolic link");
    return Fail(e == EACCES ? E_ACCESSDENIED : E_FAIL, strerror(e));
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(TRUST_E_SUBJECT_FORM_UNKNOWN, "not a regular file");
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  std::string sig;
  SignatureCheck c;
  if (!ReadSmallFile(path + ".sig", kMaxSignatureSize, &sig)) {
    c = errno == ENOENT ? Fail(TRUST_E_NOSIGNATURE, "no signature file", TRUST_E_NOSIGNATURE)
                        : BadMessage(std::string("signature file: ") + strerror(errno));
  } else {
    c = VerifyDetached(fd, sig, anchors);
  }
  if (c.result != S_OK) {
    close(fd);
    return c;
  }
  out->m_fd = fd;
  out->m_path = path;
  out->m_check = c;
  return c;
}

VerifiedFile& VerifiedFile::operator=(VerifiedFile&& o) noexcept {
  if (this != &o) {
    Close();
    m_fd = o.m_fd;
    m_path = std::move(o.m_path);
    m_check = std::move(o.m_check);
    o.m_fd = -1;
  }
  return *this;
}

void VerifiedFile::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

pid_t VerifiedFile::Spawn(const std::vector<std::string>& args, int* error, bool newSession) const {
  auto fail = [error](int e) {
    if (error) *error = e;
    errno = e;
    return static_cast<pid_t>(-1);
  };
  if (m_fd < 0 || args.empty()) return fail(EBADF);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return fail(errno);
  const pid_t pid = fork();
  if (pid < 0) {
    const int e = errno;
    close(report[0]);
    close(report[1]);
    return fail(e);
  }
  if (pid == 0) {
    if (newSession) setsid();
    // A copy without close-on-exec, so that an interpreter could open it too.
    const int exe = dup(m_fd);
    if (exe >= 0) fexecve(exe, argv.data(), environ);
    const int e = errno;
    ssize_t w = write(report[1], &e, sizeof e);
    (void)w;
    _exit(127);
  }
  close(report[1]);
  int childErr = 0;
  ssize_t n;
  do {
    n = read(report[0], &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    waitpid(pid, nullptr, 0);
    return fail(childErr);
  }
  if (error) *error = 0;
  return pid;
}

void* VerifiedFile::Load(std::string* error) const {
  if (m_fd < 0) {
    if (error) *error = "no verified file";
    return nullptr;
  }
  // The loader hands back a library still loaded under the same name (the "/proc/self/fd/N"
  // of an earlier, now closed descriptor) instead of opening this file: use a descriptor
  // number whose name is free.
  int fd = m_fd;
  std::string self;
  for (int tries = 0;; ++tries) {
    self = "/proc/self/fd/" + std::to_string(fd);
    void* old = dlopen(self.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!old) break;
    dlclose(old);
    const int other = tries < 64 ? fcntl(m_fd, F_DUPFD_CLOEXEC, fd + 1) : -1;
    if (fd != m_fd) close(fd);
    if (other < 0) {
      if (error) *error = "no free descriptor name to load from";
      return nullptr;
    }
    fd = other;
  }
  void* h = dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (fd != m_fd) close(fd);
  if (!h && error) {
    const char* e = dlerror();
    *error = e ? e : "dlopen failed";
  }
  return h;
}

}  // namespace platform::crypto
