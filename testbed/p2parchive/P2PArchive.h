// Module archives for tests, made by testbed/p2parchive/orv-p2p-archive (Python's zipfile).
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "testbed/common/RunTool.h"

namespace testbed {

struct P2PArchive {
  static std::string Script() {
    const char* src = getenv("ORV_SOURCE_DIR");
    return std::string(src ? src : ORV_P2P_ARCHIVE_SOURCE_DIR) + "/testbed/p2parchive/orv-p2p-archive";
  }
  // files and their signatures by WHO of the PKI in pkiDir ("-": unsigned).
  static bool Make(const std::string& out, const std::string& pkiDir, const std::string& who,
                   const std::vector<std::string>& files) {
    std::vector<std::string> args = {Script(), "make", out, pkiDir, who};
    args.insert(args.end(), files.begin(), files.end());
    return Run(args);
  }
  // files as they are, then one bad entry: "dotdot", "abs", "backslash", "link", "hugesize", "crc".
  static bool Evil(const std::string& out, const std::string& kind, const std::vector<std::string>& files) {
    std::vector<std::string> args = {Script(), "evil", out, kind};
    args.insert(args.end(), files.begin(), files.end());
    return Run(args);
  }

 private:
  static bool Run(const std::vector<std::string>& args) {
    std::string out;
    return RunTool(args, &out, true) == 0;
  }
};

}  // namespace testbed
