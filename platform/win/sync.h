// Events, critical sections, the per-user runtime folder and the single-instance lock.
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/win/types.h"

namespace platform {

// A Windows-style event: manual reset or auto reset.
class Event {
 public:
  explicit Event(bool manualReset = true, bool initialState = false)
      : m_manual(manualReset), m_state(initialState) {}
  void Set();
  void Reset();
  // WAIT_OBJECT_0 or WAIT_TIMEOUT.
  DWORD Wait(DWORD timeoutMs);
  bool IsSet();

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_manual;
  bool m_state;
};

// A critical section: recursive, like the Windows one.
using CriticalSection = std::recursive_mutex;
using AutoLock = std::lock_guard<std::recursive_mutex>;

// Private folder of the calling user for lock files and shared objects, mode 0700,
// owned by the user, not a symbolic link: $XDG_RUNTIME_DIR/orv when that qualifies,
// else /tmp/orv-<uid>. Ends with '/'. Empty when no safe folder can be had.
std::string GetUserRuntimeDir();

// Makes a folder for private use (0700) or checks an existing one: owned by us, not a link.
bool EnsurePrivateDir(const std::string& dir);

// Opens the folder dir for private use: opened from its parent without following a link in its
// place (O_NOFOLLOW | O_DIRECTORY), a folder owned by this user, mode tightened to 0700; made
// first when create is set. The descriptor (close-on-exec), or -1 with errno (ELOOP or ENOTDIR
// for a link or file in its place, EPERM for another owner, ENOENT when missing).
int OpenPrivateDir(const std::string& dir, bool create = true);

// The private folder <config>/orv/<name>/ of the calling user ($XDG_CONFIG_HOME, else
// ~/.config), made when missing. Ends with '/'. Empty when no safe folder can be had.
std::string GetUserConfigDir(const std::string& name);

// A named mutex for one instance per user: flock on a lock file in the runtime folder,
// released when the holder ends (even when it dies).
class NamedInstanceLock {
 public:
  NamedInstanceLock() = default;
  ~NamedInstanceLock() { Release(); }
  NamedInstanceLock(const NamedInstanceLock&) = delete;
  NamedInstanceLock& operator=(const NamedInstanceLock&) = delete;

  // true when this object now holds the name; false when another holder has it
  // (alreadyExists set) or the lock could not be made.
  bool Acquire(const std::string& name, bool* alreadyExists = nullptr);
  void Release();
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// File name made safe from a shared-object name ("Global\\" dropped, separators replaced).
std::string SafeObjectName(const std::string& name);

}  // namespace platform
