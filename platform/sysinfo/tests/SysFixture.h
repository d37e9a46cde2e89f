// A fixture tree for the readers of platform/sysinfo: sys, dev and udev folders in a temporary
// folder, files and interfaces written into them.
#pragma once
#include <filesystem>
#include <string>

#include "platform/sysinfo/sysinfo.h"
#include "testbed/common/TempDir.h"

namespace testbed {

struct SysFixture {
  TempDir dir;
  platform::sysinfo::Roots roots;
  SysFixture() {
    roots.sys = dir.file("sys");
    roots.dev = dir.file("dev");
    roots.udevData = dir.file("udev");
    for (const auto& p : {roots.sys + "/class/net", roots.sys + "/block", roots.dev, roots.udevData})
      std::filesystem::create_directories(p);
  }
  void Put(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(rel)).parent_path());
    dir.write(rel, text);
  }
  // An interface: ARP type (1 Ethernet, 772 loopback, ...), address ("" none), bus of its
  // device ("pci", "usb"; "" no device) and wireless marker ("wireless" folder or "phy80211" link).
  void Net(const std::string& name, int index, int type, const std::string& mac, const std::string& bus = "",
           const std::string& wireless = "") {
    namespace fs = std::filesystem;
    const std::string d = "sys/class/net/" + name + "/";
    Put(d + "ifindex", std::to_string(index) + "\n");
    Put(d + "type", std::to_string(type) + "\n");
    Put(d + "flags", type == 772 ? "0x9\n" : "0x1003\n");
    Put(d + "addr_len", mac.empty() ? "0\n" : "6\n");
    Put(d + "address", mac + "\n");
    if (!bus.empty()) {
      fs::create_directories(dir.file(d + "device"));
      fs::create_directory_symlink("../../../../bus/" + bus, dir.file(d + "device/subsystem"));
    }
    if (wireless == "wireless") fs::create_directories(dir.file(d + "wireless"));
    if (wireless == "phy80211") fs::create_directory_symlink("../../ieee80211/phy0", dir.file(d + "phy80211"));
  }
};

}  // namespace testbed
