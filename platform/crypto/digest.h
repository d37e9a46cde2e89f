// MD5 and SHA-256 digests (stands in for the CryptoAPI hashes), on OpenSSL EVP.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

namespace platform::crypto {

using Md5Digest = std::array<BYTE, 16>;
using Sha256Digest = std::array<BYTE, 32>;

enum class DigestKind { Md5, Sha256 };

// Incremental digest.
class Digest {
 public:
  explicit Digest(DigestKind kind);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void Update(const void* data, size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The digest (16 or 32 bytes); the object starts again empty afterwards.
  std::vector<BYTE> Final();

 private:
  struct Impl;
  Impl* m;
};

Md5Digest Md5(const void* data, size_t size);
inline Md5Digest Md5(std::string_view bytes) { return Md5(bytes.data(), bytes.size()); }
Sha256Digest Sha256(const void* data, size_t size);
inline Sha256Digest Sha256(std::string_view bytes) { return Sha256(bytes.data(), bytes.size()); }

// Digest of an open file from its first byte to its end (the file position is left alone).
bool DigestFile(int fd, DigestKind kind, std::vector<BYTE>* out);
// Digest of a file by path (no symbolic link followed, regular files only).
bool Md5File(const std::string& path, Md5Digest* out);

// Lower-case hexadecimal text.
std::string HexLower(const void* data, size_t size);
template <size_t N>
std::string HexLower(const std::array<BYTE, N>& d) { return HexLower(d.data(), N); }

}  // namespace platform::crypto
