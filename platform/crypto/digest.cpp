#include "platform/crypto/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::crypto {

struct Digest::Impl {
  EVP_MD_CTX* ctx = nullptr;
  const EVP_MD* md = nullptr;
};

static const EVP_MD* MdOf(DigestKind kind) { return kind == DigestKind::Md5 ? EVP_md5() : EVP_sha256(); }

Digest::Digest(DigestKind kind) : m(new Impl) {
  m->md = MdOf(kind);
  m->ctx = EVP_MD_CTX_new();
  if (!m->ctx || EVP_DigestInit_ex(m->ctx, m->md, nullptr) != 1) abort();
}

Digest::~Digest() {
  EVP_MD_CTX_free(m->ctx);
  delete m;
}

void Digest::Update(const void* data, size_t size) {
  if (size) EVP_DigestUpdate(m->ctx, data, size);
}

std::vector<BYTE> Digest::Final() {
  std::vector<BYTE> out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_DigestFinal_ex(m->ctx, out.data(), &n);
  out.resize(n);
  EVP_DigestInit_ex(m->ctx, m->md, nullptr);
  return out;
}

template <size_t N>
static std::array<BYTE, N> OneShot(const EVP_MD* md, const void* data, size_t size) {
  std::array<BYTE, N> out{};
  unsigned int n = 0;
  if (EVP_Digest(data, size, out.data(), &n, md, nullptr) != 1 || n != N) abort();
  return out;
}

Md5Digest Md5(const void* data, size_t size) { return OneShot<16>(EVP_md5(), data, size); }
Sha256Digest Sha256(const void* data, size_t size) { return OneShot<32>(EVP_sha256(), data, size); }

bool DigestFile(int fd, DigestKind kind, std::vector<BYTE>* out) {
  Digest d(kind);
  std::vector<char> buf(1 << 16);
  off_t pos = 0;
  for (;;) {
    const ssize_t n = pread(fd, buf.data(), buf.size(), pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    d.Update(buf.data(), static_cast<size_t>(n));
    pos += n;
  }
  *out = d.Final();
  return true;
}

bool Md5File(const std::string& path, Md5Digest* out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  std::vector<BYTE> d;
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && DigestFile(fd, DigestKind::Md5, &d);
  close(fd);
  if (!ok) return false;
  std::copy(d.begin(), d.end(), out->begin());
  return true;
}

std::string HexLower(const void* data, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  const BYTE* p = static_cast<const BYTE*>(data);
  std::string s(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    s[2 * i] = kHex[p[i] >> 4];
    s[2 * i + 1] = kHex[p[i] & 15];
  }
  return s;
}

}  // namespace platform::crypto
