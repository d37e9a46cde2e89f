// Network adapters and disks in the terms of the Windows adapter list, the adapters'
// connection entries and the disk identity queries, read from /sys/class/net, /sys/block,
// udev's database and the disks' IDENTIFY data. Roots as in sysinfo.h.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/sysinfo/sysinfo.h"
#include "platform/win/types.h"

namespace platform::sysinfo {

// Adapter types as the Windows adapter list numbers them.
enum : UINT {
  kAdapterTypeOther = 1,
  kAdapterTypeEthernet = 6,   // wired Ethernet
  kAdapterTypePpp = 23,
  kAdapterTypeLoopback = 24,
  kAdapterTypeWireless = 71,  // IEEE 802.11
};

struct NetAdapter {
  std::string name;    // interface name ("enp3s0")
  int index = 0;       // interface index
  UINT type = kAdapterTypeOther;
  std::array<BYTE, 6> address{};  // all zero when the interface has no 6-byte hardware address
  // The adapter's connection entry: MediaSubType 1 wired, 2 wireless, 0 no entry (virtual or
  // non-Ethernet interfaces); PnpInstanceID starts with the bus ("PCI\", "USB\", "ROOT\").
  DWORD mediaSubType = 0;
  std::string pnpInstanceId;
};

// Every interface of /sys/class/net except loopback, in interface-index order.
std::vector<NetAdapter> ListNetAdapters(const Roots& roots);

// Disks of /sys/block in drive order (natural order of names); loop, ram, zram, dm- and sr
// devices are left out.
std::vector<std::string> ListDisks(const Roots& roots);

// The 512 bytes of a disk's ATA IDENTIFY data (HDIO_GET_IDENTITY on <dev>/<disk>): 256
// little-endian words. False when the device cannot be opened or is no ATA device.
bool ReadAtaIdentify(const Roots& roots, const std::string& disk, std::array<BYTE, 512>* data);

// What the storage property query gives: serial number, product id (model), product revision
// (firmware) from sysfs (device/serial, serial, device/vpd_pg80, device/model, device/rev,
// device/firmware_rev) and udev's properties (ID_SERIAL_SHORT, ID_MODEL, ID_REVISION).
// Texts as found, in reading order; false when the disk has none of them.
struct StorageProperty {
  std::string serial, model, revision;
};
bool ReadStorageProperty(const Roots& roots, const std::string& disk, StorageProperty* out);

}  // namespace platform::sysinfo
