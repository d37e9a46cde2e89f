#include "app/core/MachineId.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "platform/crypto/digest.h"
#include "platform/sysinfo/tests/SysFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::sysinfo::Roots;

// A fixture sysfs tree with interfaces and disks.
struct MachineTree : testbed::SysFixture {
  // kind: "lo", "pci", "usb", "wifi" (PCI, wireless/ folder), "virtual", "tun" (no address).
  void Net(const std::string& name, int index, const std::string& kind, const std::string& mac) {
    const int type = kind == "lo" ? 772 : kind == "tun" ? 65534 : 1;
    const std::string bus = kind == "usb" ? "usb" : kind == "pci" || kind == "wifi" ? "pci" : "";
    SysFixture::Net(name, index, type, kind == "tun" ? "" : mac, bus, kind == "wifi" ? "wireless" : "");
  }
  std::string Mac() {
    BYTE mac[6];
    return GetMacAddress(mac, roots) ? GetMacAddressHex(mac) : "none";
  }
  std::string Guid() {
    BYTE id[16];
    GetMachineGuid(id, roots);
    return MachineGuidText(id);
  }
};

TEST(MachineId, PreferredAdapter) {
  struct Adapter {
    const char* name;
    int index;
    const char* kind;
    const char* mac;
  };
  struct Case {
    const char* what;
    std::vector<Adapter> adapters;
    const char* want;
  } cases[] = {
      {"loopback left out, wired PCI card replaces the wireless one listed first",
       {{"lo", 1, "lo", "00:00:00:00:00:00"}, {"wlan0", 2, "wifi", "00:aa:00:00:00:02"}, {"enp3s0", 3, "pci", "00:1a:2b:3c:4d:5e"}},
       "001a2b3c4d5e"},
      {"a wired USB card listed first keeps its place before a later wireless card",
       {{"enx001122", 2, "usb", "00:11:22:33:44:55"}, {"wlan0", 3, "wifi", "00:aa:00:00:00:03"}},
       "001122334455"},
      {"a wireless card never replaces the first adapter",
       {{"docker0", 2, "virtual", "02:42:ac:11:00:02"}, {"wlan0", 3, "wifi", "00:aa:00:00:00:03"}},
       "0242ac110002"},
      {"equal rank does not replace (virtual first, USB later)",
       {{"br0", 2, "virtual", "02:00:00:00:00:02"}, {"enx0011", 3, "usb", "00:11:00:00:00:03"}},
       "020000000002"},
      {"PCI card beats the USB card listed first",
       {{"enx0011", 2, "usb", "00:11:00:00:00:02"}, {"enp3s0", 5, "pci", "00:1a:00:00:00:05"}},
       "001a00000005"},
      {"interface index, not name, gives the order",
       {{"zz0", 2, "usb", "00:22:00:00:00:02"}, {"aa0", 7, "usb", "00:77:00:00:00:07"}},
       "002200000002"},
      {"first adapter without an address and no better one: first non-zero address",
       {{"tun0", 2, "tun", ""}, {"wlan0", 3, "wifi", "00:aa:00:00:00:03"}},
       "00aa00000003"},
      {"only loopback: none", {{"lo", 1, "lo", "00:00:00:00:00:00"}}, "none"},
      {"nothing: none", {}, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineTree t;
    for (const Adapter& a : c.adapters) t.Net(a.name, a.index, a.kind, a.mac);
    EXPECT_EQ(t.Mac(), c.want);
  }
}

TEST(MachineId, RankTable) {
  EXPECT_EQ(AdapterRank(1, "PCI\\VEN_8086"), 0);
  EXPECT_EQ(AdapterRank(2, "PCI\\VEN_8086"), 1);
  EXPECT_EQ(AdapterRank(1, "USB\\VID_0B95"), 2);
  EXPECT_EQ(AdapterRank(1, "ROOT\\NET\\0000"), 2);
  EXPECT_EQ(AdapterRank(1, "pci\\lower"), 2);
  EXPECT_EQ(AdapterRank(0, "PCI\\VEN_8086"), 3);
  EXPECT_EQ(AdapterRank(3, ""), 3);
}

TEST(MachineId, DigestOfAddressAndDisk) {
  MachineTree t;
  t.Net("lo", 1, "lo", "00:00:00:00:00:00");
  t.Net("enp3s0", 2, "pci", "00:1A:2B:3C:4D:5E");
  // No disk identity: the digest of the 12 address digits alone.
  EXPECT_EQ(t.Guid(), "{A4B1EF66-265C-042D-3508-813DC97C1D0B}");
  fs::create_directories(t.dir.file("sys/block/loop0"));
  t.Put("sys/block/loop0/device/serial", "LOOPSERIAL00");  // skipped device
  EXPECT_EQ(t.Guid(), "{A4B1EF66-265C-042D-3508-813DC97C1D0B}");

  // With a disk: address digits, serial, model and firmware, no separators.
  t.Put("sys/block/nvme0n1/device/serial", "  S4EWNX0N123456  \n");
  t.Put("sys/block/nvme0n1/device/model", "Samsung SSD 970 EVO Plus 1TB\n");
  t.Put("sys/block/nvme0n1/device/firmware_rev", "2B2QEXM7\n");
  std::string serial, model, firmware;
  ASSERT_TRUE(GetDiskSerial(&serial, &model, &firmware, t.roots));
  EXPECT_EQ(serial, "S4EWNX0N123456");
  EXPECT_EQ(model, "Samsung SSD 970 EVO Plus 1TB");
  EXPECT_EQ(firmware, "2B2QEXM7");
  BYTE want[16];
  const std::string text = "001a2b3c4d5eS4EWNX0N123456Samsung SSD 970 EVO Plus 1TB2B2QEXM7";
  MD5Digest(want, text.data(), static_cast<int>(text.size()));
  EXPECT_EQ(t.Guid(), MachineGuidText(want));
  EXPECT_EQ(platform::crypto::HexLower(want, 16), platform::crypto::HexLower(platform::crypto::Md5(text)));

  // Same tree, same text: stable across calls.
  EXPECT_EQ(t.Guid(), t.Guid());

  // A serial with neither its first nor its twentieth character a letter or digit is refused;
  // the next drive is asked.
  t.Put("sys/block/nvme0n1/device/serial", "--------\n");
  t.Put("sys/block/sda/device/model", "WDC WD10EZEX\n");
  t.Put("sys/block/sda/device/serial", "-------------------X\n");
  ASSERT_TRUE(GetDiskSerial(&serial, &model, &firmware, t.roots));
  EXPECT_EQ(model, "WDC WD10EZEX");
  t.Put("sys/block/sda/device/serial", "-----\n");
  EXPECT_FALSE(GetDiskSerial(&serial, &model, &firmware, t.roots));
}

TEST(MachineId, IdentifyDataWithSwappedPairsAndTrailingBlanks) {
  // Raw IDENTIFY words: each text word holds its first character in the high byte, so the
  // bytes in memory come pairwise swapped; fields padded with blanks.
  std::array<BYTE, 512> data{};
  auto put = [&](int firstWord, int words, const std::string& text) {
    std::string padded = text;
    padded.resize(static_cast<size_t>(words) * 2, ' ');
    for (int i = 0; i < words; ++i) {
      data[2 * (firstWord + i)] = static_cast<BYTE>(padded[2 * i + 1]);
      data[2 * (firstWord + i) + 1] = static_cast<BYTE>(padded[2 * i]);
    }
  };
  put(10, 10, "WD-WCC4E1234567");
  put(23, 4, "82.00A8");
  put(27, 20, "WDC WD10EZEX-08WN4A0");
  data[2 * 0] = 0x40;  // general configuration, not part of any text
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&data[20]), 4), "DWW-");
  std::string serial, model, firmware;
  ParseIdentifyData(data, &serial, &model, &firmware);
  EXPECT_EQ(serial, "WD-WCC4E1234567");
  EXPECT_EQ(firmware, "82.00A8");
  EXPECT_EQ(model, "WDC WD10EZEX-08WN4A0");
}

TEST(MachineId, StorageSerialDecoder) {
  struct Case {
    const char* in;
    bool swap;
    const char* want;
  } cases[] = {
      {"  S4EWNX0N123456  ", false, "S4EWNX0N123456"},
      {"5744202d5743", false, "WD -WC"},        // hexadecimal text decoded
      {"4 41", false, "@A"},                    // white space counts as '0'
      {"5744000a", false, "5744000a"},          // decodes to a non-printable: text as given
      {"57G4", false, "57G4"},                  // non-hexadecimal: text as given
      {"\x01WD\x7f-1", false, "WD-1"},          // only the printable characters
      {"44573257", true, "WDW2"},               // decoded "DW2W", then pairs swapped
      {"DWW-CCE4214365 7", true, "WD-WCC4E1234567"},
      {"ABC", true, "BAC"},                     // odd length: the last character stays
      {"", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeStorageSerial(c.in, c.swap), c.want) << '"' << c.in << '"';
}

TEST(MachineId, WithoutAnAddressEveryCallGivesANewGuid) {
  MachineTree t;
  t.Net("lo", 1, "lo", "00:00:00:00:00:00");
  const std::string a = t.Guid(), b = t.Guid();
  EXPECT_NE(a, b);
  const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  for (const std::string& g : {a, b}) {
    EXPECT_EQ(g.size(), 38u);
    EXPECT_TRUE(std::regex_match(g, form)) << g;
  }
}

TEST(MachineId, ThisMachineIsStable) {
  BYTE mac[6];
  if (!GetMacAddress(mac)) GTEST_SKIP() << "this machine has no hardware address";
  BYTE a[16], b[16];
  GetMachineGuid(a);
  GetMachineGuid(b);
  EXPECT_EQ(MachineGuidText(a), MachineGuidText(b));
  EXPECT_EQ(MachineGuidText(a).size(), 38u);
  EXPECT_EQ(GetMacAddressHex(mac).size(), 12u);
}

}  // namespace
