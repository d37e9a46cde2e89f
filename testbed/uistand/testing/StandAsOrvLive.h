// A program folder of hard links to the built one in which OrvLive is the stand: the encoder
// records only for a host named OrvLive. Removed with the object.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

namespace standtest {

class StandAsOrvLive {
 public:
  // name: the folder's name under the test folder.
  explicit StandAsOrvLive(const std::string& name) {
    namespace fs = std::filesystem;
    const char* bin = std::getenv("ORV_BIN_DIR");
    const char* tests = std::getenv("ORV_TEST_DIR");
    if (!bin || !tests) return;
    const std::string prog = std::string(tests) + "/" + name;
    std::error_code ec;
    fs::remove_all(prog, ec);
    fs::copy(bin, prog, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
    if (!ec) fs::remove(prog + "/OrvLive", ec);
    if (!ec) fs::create_hard_link(prog + "/OrvUiStand", prog + "/OrvLive", ec);
    m_folder = prog;
    if (!ec) m_ok = true;
  }
  ~StandAsOrvLive() {
    std::error_code ec;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
  }
  StandAsOrvLive(const StandAsOrvLive&) = delete;
  StandAsOrvLive& operator=(const StandAsOrvLive&) = delete;

  bool ok() const { return m_ok; }
  const std::string& folder() const { return m_folder; }
  std::string program() const { return m_folder + "/OrvLive"; }

 private:
  std::string m_folder;
  bool m_ok = false;
};

}  // namespace standtest
