#include "platform/sysinfo/devices.h"

#include <fcntl.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace platform::sysinfo {
namespace {

constexpr int kArpEther = 1;       // ARPHRD_ETHER
constexpr int kArpPpp = 512;       // ARPHRD_PPP
constexpr int kArpLoopback = 772;  // ARPHRD_LOOPBACK
constexpr unsigned kIffLoopback = 0x8;

// A small sysfs attribute (at most 64 KiB), or "" when absent.
std::string ReadAttr(const fs::path& path, bool* found = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (found) *found = static_cast<bool>(in);
  if (!in) return {};
  std::string text(65536, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// Attribute text without its final line feed.
std::string ReadLine(const fs::path& path, bool* found = nullptr) {
  std::string t = ReadAttr(path, found);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

bool ParseInt(const std::string& text, long long* v, int base = 10) {
  std::string t = text;
  while (!t.empty() && isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  size_t b = 0;
  while (b < t.size() && isspace(static_cast<unsigned char>(t[b]))) ++b;
  if (base == 16 && t.compare(b, 2, "0x") == 0) b += 2;
  auto r = std::from_chars(t.data() + b, t.data() + t.size(), *v, base);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && r.ptr != t.data() + b;
}

// "00:1a:2b:3c:4d:5e" into six bytes; false for any other form.
bool ParseMac(const std::string& text, std::array<BYTE, 6>* out) {
  std::array<BYTE, 6> mac{};
  size_t pos = 0;
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && (pos >= text.size() || text[pos++] != ':')) return false;
    unsigned v = 0;
    auto r = std::from_chars(text.data() + pos, text.data() + std::min(text.size(), pos + 2), v, 16);
    if (r.ec != std::errc() || r.ptr != text.data() + pos + 2) return false;
    mac[i] = static_cast<BYTE>(v);
    pos += 2;
  }
  if (pos != text.size()) return false;
  *out = mac;
  return true;
}

// Drive order of names: runs of digits compare as numbers, other runs shorter first, so that
// sda < sdb < sdz < sdaa and nvme2n1 < nvme10n1.
bool NaturalLess(const std::string& a, const std::string& b) {
  auto runs = [](const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
      const bool digit = isdigit(static_cast<unsigned char>(s[i]));
      size_t e = i;
      while (e < s.size() && static_cast<bool>(isdigit(static_cast<unsigned char>(s[e]))) == digit) ++e;
      std::string run = s.substr(i, e - i);
      if (digit) run.erase(0, std::min(run.find_first_not_of('0'), run.size() - 1));
      out.push_back(run);
      i = e;
    }
    return out;
  };
  const std::vector<std::string> x = runs(a), y = runs(b);
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    const bool dx = isdigit(static_cast<unsigned char>(x[i][0])), dy = isdigit(static_cast<unsigned char>(y[i][0]));
    if (dx != dy) return dx;
    if (x[i].size() != y[i].size()) return x[i].size() < y[i].size();
    if (x[i] != y[i]) return x[i] < y[i];
  }
  if (x.size() != y.size()) return x.size() < y.size();
  return a < b;
}

// udev's properties ("E:KEY=value" lines) of a block device, by its "major:minor".
std::string UdevProperty(const Roots& roots, const std::string& devNumber, const char* key) {
  if (devNumber.empty()) return {};
  std::istringstream in(ReadAttr(fs::path(roots.udevData) / ("b" + devNumber)));
  const std::string prefix = std::string("E:") + key + "=";
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return {};
}

}  // namespace

std::vector<NetAdapter> ListNetAdapters(const Roots& roots) {
  std::vector<NetAdapter> list;
  std::error_code ec;
  const fs::path base = fs::path(roots.sys) / "class/net";
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    const fs::path dir = entry.path();
    NetAdapter a;
    a.name = dir.filename().string();
    long long index = 0, type = -1, flags = 0;
    if (!ParseInt(ReadAttr(dir / "ifindex"), &index)) continue;
    ParseInt(ReadAttr(dir / "type"), &type);
    ParseInt(ReadAttr(dir / "flags"), &flags, 16);
    if (type == kArpLoopback || (flags & kIffLoopback)) continue;
    a.index = static_cast<int>(index);

    const bool wireless = fs::exists(fs::symlink_status(dir / "wireless", ec)) ||
                          fs::exists(fs::symlink_status(dir / "phy80211", ec));
    if (wireless) {
      a.type = kAdapterTypeWireless;
      a.mediaSubType = 2;
    } else if (type == kArpEther) {
      a.type = kAdapterTypeEthernet;
      a.mediaSubType = 1;
    } else if (type == kArpPpp) {
      a.type = kAdapterTypePpp;
    }
    if (a.mediaSubType != 0) {
      // The bus the adapter sits on; an interface without a device is a software adapter.
      std::string bus = "ROOT";
      const fs::path subsystem = fs::read_symlink(dir / "device/subsystem", ec);
      if (!ec && !subsystem.filename().empty()) {
        bus = subsystem.filename().string();
        std::transform(bus.begin(), bus.end(), bus.begin(), [](unsigned char c) { return std::toupper(c); });
      }
      ec.clear();
      a.pnpInstanceId = bus + "\\" + a.name;
    }
    long long addrLen = 0;
    if (ParseInt(ReadAttr(dir / "addr_len"), &addrLen) && addrLen == 6) ParseMac(ReadLine(dir / "address"), &a.address);
    list.push_back(std::move(a));
  }
  std::stable_sort(list.begin(), list.end(), [](const NetAdapter& x, const NetAdapter& y) { return x.index < y.index; });
  return list;
}

std::vector<std::string> ListDisks(const Roots& roots) {
  static const char* kSkipped[] = {"loop", "ram", "zram", "dm-", "sr"};
  std::vector<std::string> disks;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(roots.sys) / "block", ec)) {
    const std::string name = entry.path().filename().string();
    bool skip = name.empty() || name[0] == '.';
    for (const char* p : kSkipped)
      if (name.rfind(p, 0) == 0) skip = true;
    if (!skip) disks.push_back(name);
  }
  std::sort(disks.begin(), disks.end(), NaturalLess);
  return disks;
}

bool ReadAtaIdentify(const Roots& roots, const std::string& disk, std::array<BYTE, 512>* data) {
  if (disk.empty() || disk.find('/') != std::string::npos || disk == "." || disk == "..") return false;
  const std::string path = roots.dev + "/" + disk;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISBLK(st.st_mode);
  std::array<BYTE, 512> buf{};
  ok = ok && ioctl(fd, HDIO_GET_IDENTITY, buf.data()) == 0;
  close(fd);
  if (ok) *data = buf;
  return ok;
}

bool ReadStorageProperty(const Roots& roots, const std::string& disk, StorageProperty* out) {
  const fs::path dir = fs::path(roots.sys) / "block" / disk;
  const std::string devNumber = ReadLine(dir / "dev");
  StorageProperty p;
  for (const char* rel : {"device/serial", "serial"}) {
    if (!p.serial.empty()) break;
    p.serial = ReadLine(dir / rel);
  }
  if (p.serial.empty()) {
    // Unit serial number page: 4-byte header (length in byte 3), then the serial.
    const std::string page = ReadAttr(dir / "device/vpd_pg80");
    if (page.size() > 4 && static_cast<BYTE>(page[1]) == 0x80) {
      const size_t len = std::min<size_t>(static_cast<BYTE>(page[3]), page.size() - 4);
      p.serial = page.substr(4, len);
      p.serial.erase(std::find(p.serial.begin(), p.serial.end(), '\0'), p.serial.end());
    }
  }
  if (p.serial.empty()) p.serial = UdevProperty(roots, devNumber, "ID_SERIAL_SHORT");
  p.model = ReadLine(dir / "device/model");
  if (p.model.empty()) p.model = UdevProperty(roots, devNumber, "ID_MODEL");
  for (const char* rel : {"device/rev", "device/firmware_rev"}) {
    if (!p.revision.empty()) break;
    p.revision = ReadLine(dir / rel);
  }
  if (p.revision.empty()) p.revision = UdevProperty(roots, devNumber, "ID_REVISION");
  if (p.serial.empty() && p.model.empty() && p.revision.empty()) return false;
  *out = std::move(p);
  return true;
}

}  // namespace platform::sysinfo
