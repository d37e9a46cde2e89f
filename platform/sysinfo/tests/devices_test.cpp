#include "platform/sysinfo/devices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/sysinfo/tests/SysFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::sysinfo;

using SysTree = testbed::SysFixture;

TEST(SysinfoNet, AdaptersInIndexOrderWithTypeBusAndAddress) {
  SysTree t;
  t.Net("wlan0", 3, 1, "00:aa:bb:cc:dd:02", "pci", "wireless");
  t.Net("lo", 1, 772, "00:00:00:00:00:00");
  t.Net("enp3s0", 2, 1, "00:1A:2B:3C:4D:5E", "pci");
  t.Net("enx0011", 10, 1, "00:11:22:33:44:55", "usb");
  t.Net("wlp2s0", 4, 1, "00:aa:bb:cc:dd:04", "pci", "phy80211");
  t.Net("docker0", 5, 1, "02:42:ac:11:00:01");
  t.Net("tun0", 6, 65534, "");
  t.Net("ppp0", 7, 512, "");
  t.Put("sys/class/net/bad/type", "1\n");  // no ifindex: not an interface

  const std::vector<NetAdapter> list = ListNetAdapters(t.roots);
  struct Want {
    const char* name;
    int index;
    UINT type;
    DWORD media;
    const char* pnp;
    BYTE first, last;
  } want[] = {
      {"enp3s0", 2, kAdapterTypeEthernet, 1, "PCI\\enp3s0", 0x00, 0x5e},
      {"wlan0", 3, kAdapterTypeWireless, 2, "PCI\\wlan0", 0x00, 0x02},
      {"wlp2s0", 4, kAdapterTypeWireless, 2, "PCI\\wlp2s0", 0x00, 0x04},
      {"docker0", 5, kAdapterTypeEthernet, 1, "ROOT\\docker0", 0x02, 0x01},
      {"tun0", 6, kAdapterTypeOther, 0, "", 0, 0},
      {"ppp0", 7, kAdapterTypePpp, 0, "", 0, 0},
      {"enx0011", 10, kAdapterTypeEthernet, 1, "USB\\enx0011", 0x00, 0x55},
  };
  ASSERT_EQ(list.size(), std::size(want));
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(list[i].name, want[i].name);
    EXPECT_EQ(list[i].index, want[i].index);
    EXPECT_EQ(list[i].type, want[i].type);
    EXPECT_EQ(list[i].mediaSubType, want[i].media);
    EXPECT_EQ(list[i].pnpInstanceId, want[i].pnp);
    EXPECT_EQ(list[i].address[0], want[i].first);
    EXPECT_EQ(list[i].address[5], want[i].last);
  }
  EXPECT_EQ(list[0].address, (std::array<BYTE, 6>{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));

  // A malformed address counts as none.
  t.Put("sys/class/net/enp3s0/address", "00:1a:2b:3c:4d\n");
  EXPECT_EQ(ListNetAdapters(t.roots)[0].address, (std::array<BYTE, 6>{}));
  // No tree: no adapters.
  t.roots.sys = t.dir.file("nothing");
  EXPECT_TRUE(ListNetAdapters(t.roots).empty());
}

TEST(SysinfoDisks, DrivesInOrderWithoutVirtualDevices) {
  SysTree t;
  for (const char* n : {"sdb", "loop0", "ram0", "zram0", "dm-0", "sr0", "sdaa", "nvme10n1", "sda", "nvme2n1", "vda"})
    fs::create_directories(t.dir.file(std::string("sys/block/") + n));
  EXPECT_EQ(ListDisks(t.roots), (std::vector<std::string>{"sda", "sdb", "vda", "nvme2n1", "nvme10n1", "sdaa"}));
}

TEST(SysinfoDisks, StoragePropertiesFromSysfsAndUdev) {
  SysTree t;
  // SCSI/SATA disk: serial from the unit serial number page, model and revision from sysfs.
  std::string page("\x00\x80\x00\x0c", 4);
  page += std::string("S3Z1NB0K123\0", 12);
  t.Put("sys/block/sda/device/vpd_pg80", page);
  t.Put("sys/block/sda/device/model", "Samsung SSD 860 \n");
  t.Put("sys/block/sda/device/rev", "1B6Q\n");
  // NVMe: serial, model, firmware_rev files.
  t.Put("sys/block/nvme0n1/device/serial", "  S4EWNX0N123456  \n");
  t.Put("sys/block/nvme0n1/device/model", "Samsung SSD 970 EVO Plus 1TB\n");
  t.Put("sys/block/nvme0n1/device/firmware_rev", "2B2QEXM7\n");
  // A disk known only to udev.
  t.Put("sys/block/vdb/dev", "252:16\n");
  t.Put("udev/b252:16", "S:disk/by-id/virtio-QM0001\nE:ID_SERIAL_SHORT=QM00001\nE:ID_MODEL=QEMU_HARDDISK\nE:ID_REVISION=2.5+\n");
  // Nothing at all.
  fs::create_directories(t.dir.file("sys/block/vdc"));

  struct Want {
    const char* disk;
    bool ok;
    const char *serial, *model, *revision;
  } want[] = {
      {"sda", true, "S3Z1NB0K123", "Samsung SSD 860 ", "1B6Q"},
      {"nvme0n1", true, "  S4EWNX0N123456  ", "Samsung SSD 970 EVO Plus 1TB", "2B2QEXM7"},
      {"vdb", true, "QM00001", "QEMU_HARDDISK", "2.5+"},
      {"vdc", false, "", "", ""},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.disk);
    StorageProperty p;
    ASSERT_EQ(ReadStorageProperty(t.roots, w.disk, &p), w.ok);
    EXPECT_EQ(p.serial, w.serial);
    EXPECT_EQ(p.model, w.model);
    EXPECT_EQ(p.revision, w.revision);
  }
}

TEST(SysinfoDisks, IdentifyNeedsABlockDevice) {
  SysTree t;
  t.Put("dev/sda", std::string(512, 'x'));  // a regular file is no disk
  std::array<BYTE, 512> data{};
  EXPECT_FALSE(ReadAtaIdentify(t.roots, "sda", &data));
  EXPECT_FALSE(ReadAtaIdentify(t.roots, "sdz", &data));
  EXPECT_FALSE(ReadAtaIdentify(t.roots, "../dev/sda", &data));
  // A real device that is no ATA disk (or no access): refused, never a crash.
  Roots live;
  EXPECT_FALSE(ReadAtaIdentify(live, "null", &data));
}

}  // namespace
