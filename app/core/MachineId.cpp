#include "app/core/MachineId.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/com/com.h"
#include "platform/crypto/digest.h"

namespace sysinfo = platform::sysinfo;

namespace {

constexpr size_t kMaxAdapters = 16;  // the adapter list holds 16 entries
constexpr size_t kMaxDrives = 16;    // drives 0 to 15

bool IsZero(const BYTE* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

std::string TrimSpace(std::string s, bool leading) {
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  if (leading) {
    size_t b = 0;
    while (b < s.size() && isspace(static_cast<unsigned char>(s[b]))) ++b;
    s.erase(0, b);
  }
  return s;
}

// Characters of IDENTIFY words [first, last]: high byte, then low byte; trailing spaces cut.
std::string IdentifyText(const std::array<BYTE, 512>& d, int first, int last) {
  std::string s;
  for (int w = first; w <= last; ++w) {
    s += static_cast<char>(d[2 * w + 1]);
    s += static_cast<char>(d[2 * w]);
  }
  s.erase(std::find(s.begin(), s.end(), '\0'), s.end());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A fresh random (version 4) GUID.
void NewGuid(BYTE out[16]) {
  size_t got = 0;
  while (got < 16) {
    const ssize_t n = getrandom(out + got, 16 - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  out[7] = static_cast<BYTE>((out[7] & 0x0F) | 0x40);  // Data3's high nibble: version 4
  out[8] = static_cast<BYTE>((out[8] & 0x3F) | 0x80);  // variant
}

}  // namespace

void MD5Digest(BYTE out[16], const void* data, int length) {
  const platform::crypto::Md5Digest d = platform::crypto::Md5(data, length > 0 ? static_cast<size_t>(length) : 0);
  memcpy(out, d.data(), d.size());
}

int AdapterRank(DWORD mediaSubType, std::string_view pnpInstanceId) {
  if (mediaSubType == 1) return pnpInstanceId.rfind("PCI", 0) == 0 ? 0 : 2;
  if (mediaSubType == 2) return 1;
  return 3;
}

BOOL GetMacAddress(BYTE mac[6], const sysinfo::Roots& roots) {
  memset(mac, 0, 6);
  const std::vector<sysinfo::NetAdapter> adapters = sysinfo::ListNetAdapters(roots);
  // 1. The adapter list: the first adapter whatever its rank; a later wired Ethernet adapter
  //    replaces it when its rank is strictly lower. A list longer than the buffer is refused.
  if (!adapters.empty() && adapters.size() <= kMaxAdapters) {
    const sysinfo::NetAdapter* chosen = &adapters[0];
    int rank = AdapterRank(chosen->mediaSubType, chosen->pnpInstanceId);
    for (size_t i = 1; i < adapters.size(); ++i) {
      const sysinfo::NetAdapter& a = adapters[i];
      if (a.type != sysinfo::kAdapterTypeEthernet) continue;
      const int r = AdapterRank(a.mediaSubType, a.pnpInstanceId);
      if (r < rank) {
        chosen = &a;
        rank = r;
      }
    }
    if (!IsZero(chosen->address.data(), 6)) {
      memcpy(mac, chosen->address.data(), 6);
      return TRUE;
    }
  }
  // 2. The transports: the first non-zero address.
  for (const sysinfo::NetAdapter& a : adapters) {
    if (!IsZero(a.address.data(), 6)) {
      memcpy(mac, a.address.data(), 6);
      return TRUE;
    }
  }
  return FALSE;
}

std::string GetMacAddressHex(const BYTE mac[6]) { return platform::crypto::HexLower(mac, 6); }

void ParseIdentifyData(const std::array<BYTE, 512>& data, std::string* serial, std::string* model,
                       std::string* firmware) {
  *serial = IdentifyText(data, 10, 19);
  *firmware = IdentifyText(data, 23, 26);
  *model = IdentifyText(data, 27, 46);
}

std::string DecodeStorageSerial(std::string_view text, bool swapPairs) {
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (isspace(static_cast<unsigned char>(c))) return 0;
    return -1;
  };
  std::string decoded;
  bool hex = !text.empty() && text.size() % 2 == 0;
  for (size_t i = 0; hex && i + 1 < text.size(); i += 2) {
    const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) {
      hex = false;
      break;
    }
    const int c = hi * 16 + lo;
    if (!isprint(c)) {
      hex = false;
      break;
    }
    decoded += static_cast<char>(c);
  }
  std::string s;
  if (hex) {
    s = decoded;
  } else {
    for (char c : text)
      if (isprint(static_cast<unsigned char>(c))) s += c;
  }
  if (swapPairs)
    for (size_t i = 0; i + 1 < s.size(); i += 2) std::swap(s[i], s[i + 1]);
  return TrimSpace(s, true);
}

BOOL GetDiskSerial(std::string* serial, std::string* model, std::string* firmware, const sysinfo::Roots& roots) {
  std::vector<std::string> disks = sysinfo::ListDisks(roots);
  if (disks.size() > kMaxDrives) disks.resize(kMaxDrives);
  // IDENTIFY data of each drive (needs access to the device).
  for (const std::string& disk : disks) {
    std::array<BYTE, 512> data{};
    if (!sysinfo::ReadAtaIdentify(roots, disk, &data)) continue;
    std::string s, m, f;
    ParseIdentifyData(data, &s, &m, &f);
    if (s.empty() && m.empty()) continue;
    *serial = s;
    *model = m;
    *firmware = f;
    return TRUE;
  }
  // Storage properties: sysfs and udev give the serial in reading order, so no pair swap.
  for (const std::string& disk : disks) {
    sysinfo::StorageProperty p;
    if (!sysinfo::ReadStorageProperty(roots, disk, &p)) continue;
    const std::string s = DecodeStorageSerial(p.serial, false);
    auto alnumAt = [&](size_t i) { return i < s.size() && isalnum(static_cast<unsigned char>(s[i])); };
    if (!alnumAt(0) && !alnumAt(19)) continue;
    *serial = s;
    *model = p.model;
    *firmware = p.revision;
    return TRUE;
  }
  return FALSE;
}

void GetMachineGuid(BYTE out[16], const sysinfo::Roots& roots) {
  BYTE mac[6];
  if (!GetMacAddress(mac, roots)) {
    NewGuid(out);
    return;
  }
  std::string text = GetMacAddressHex(mac);
  std::string serial, model, firmware;
  if (GetDiskSerial(&serial, &model, &firmware, roots)) text += serial + model + firmware;
  MD5Digest(out, text.data(), static_cast<int>(text.size()));
}

std::string MachineGuidText(const BYTE id[16]) {
  GUID g;
  memcpy(&g, id, sizeof g);  // little-endian: Data1..Data3 as the first 8 bytes read
  return platform::GuidToString(g);
}
