// A user account made for one test and removed with it (root only), for tests of what
// another user on the same machine must not reach.
#pragma once
#include <grp.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <string>

#include "testbed/common/RunTool.h"

namespace testbed {

class ThrowawayUser {
 public:
  ThrowawayUser() {
    if (geteuid() != 0) return;
    unsigned int number = 0;
    if (getrandom(&number, sizeof number, 0) != static_cast<ssize_t>(sizeof number)) number = getpid();
    const std::string name = "orvtmp" + std::to_string(number % 100000000u);
    if (RunTool({"/usr/sbin/useradd", "--system", "--no-create-home", "--user-group", "--shell",
                 "/usr/sbin/nologin", name}) != 0)
      return;
    m_name = name;
    passwd pw, *res = nullptr;
    char buf[4096];
    if (getpwnam_r(name.c_str(), &pw, buf, sizeof buf, &res) == 0 && res) {
      m_uid = res->pw_uid;
      m_gid = res->pw_gid;
      m_ok = true;
    }
  }
  ~ThrowawayUser() {
    if (!m_name.empty()) RunTool({"/usr/sbin/userdel", m_name});
  }
  ThrowawayUser(const ThrowawayUser&) = delete;
  ThrowawayUser& operator=(const ThrowawayUser&) = delete;

  // False when not root or the account could not be made: the test skips.
  bool ok() const { return m_ok; }
  uid_t uid() const { return m_uid; }
  gid_t gid() const { return m_gid; }
  const std::string& name() const { return m_name; }

  // In a child process: becomes the user for good. With keepRootEffective the user is only the
  // real one and root stays the effective one (as under a set-user-ID root helper). False when
  // it could not.
  bool Become(bool keepRootEffective = false) const {
    const uid_t effective = keepRootEffective ? 0 : m_uid;
    return setgroups(1, &m_gid) == 0 && setresgid(m_gid, m_gid, m_gid) == 0 &&
           setresuid(m_uid, effective, effective) == 0;
  }

 private:
  std::string m_name;
  uid_t m_uid = 0;
  gid_t m_gid = 0;
  bool m_ok = false;
};

}  // namespace testbed
