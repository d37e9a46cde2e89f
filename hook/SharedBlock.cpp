#include "hook/SharedBlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/win/sync.h"

#ifndef GLINT_ROOM_ONLINE_DOMAIN
#define GLINT_ROOM_ONLINE_DOMAIN "127.0.0.1"
#endif
#ifndef GLINT_ROOM_MSG_DOMAIN
#define GLINT_ROOM_MSG_DOMAIN "127.0.0.1"
#endif
#ifndef GLINT_ALL_ITEM_DOMAIN
#define GLINT_ALL_ITEM_DOMAIN "127.0.0.1"
#endif
static_assert(sizeof(GLINT_ROOM_ONLINE_DOMAIN) <= 32 && sizeof(GLINT_ROOM_MSG_DOMAIN) <= 32 &&
              sizeof(GLINT_ALL_ITEM_DOMAIN) <= 32);

namespace glint {

namespace {

constexpr const char* kStateDir = "/dev/shm/";
int g_fd = -1;
GLINT_SHARED_BLOCK* g_block = nullptr;

// An open, private, regular file of ours (not a link).
int OpenPrivate(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

GLINT_SHARED_BLOCK* SharedBlock() { return g_block; }

std::string SharedBlockName() {
  const char* env = getenv("ORV_GLINT32_STATE");
  return env && *env ? env : "Glint32.SharedState";
}

void InitSharedState(HOOK_SHARED_STATE* s) {
  std::memset(s, 0, sizeof(*s));
  s->bDisplayStatus = 1;
  s->nGameHookType = GAME_HOOK_NONE;
  s->nShareMemoryUse = -1;
  std::memcpy(s->szRoomOnlineDomain, GLINT_ROOM_ONLINE_DOMAIN, sizeof(GLINT_ROOM_ONLINE_DOMAIN));
  std::memcpy(s->szRoomMsgDomain, GLINT_ROOM_MSG_DOMAIN, sizeof(GLINT_ROOM_MSG_DOMAIN));
  std::memcpy(s->szAllItemDomain, GLINT_ALL_ITEM_DOMAIN, sizeof(GLINT_ALL_ITEM_DOMAIN));
}

GLINT_SHARED_BLOCK* MapSharedBlock(const std::string& name) {
  if (g_block) return g_block;
  // Beside the shared memory objects, under the user's id: every process of the user finds it,
  // whatever runtime folder its environment names.
  std::string base = std::string(kStateDir) + "orv-" + std::to_string(geteuid()) + ".hook-" + platform::SafeObjectName(name);
  // The init lock serialises "am I the first holder?" against other mappers.
  int initFd = OpenPrivate(base + ".init");
  if (initFd < 0) return nullptr;
  flock(initFd, LOCK_EX);
  int fd = OpenPrivate(base);
  GLINT_SHARED_BLOCK* block = nullptr;
  if (fd >= 0) {
    bool first = flock(fd, LOCK_EX | LOCK_NB) == 0;
    struct stat st;
    bool sized = fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) == sizeof(GLINT_SHARED_BLOCK);
    if (first && !sized) sized = ftruncate(fd, 0) == 0 && ftruncate(fd, sizeof(GLINT_SHARED_BLOCK)) == 0;
    if (sized) {
      void* p = mmap(nullptr, sizeof(GLINT_SHARED_BLOCK), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) block = static_cast<GLINT_SHARED_BLOCK*>(p);
    }
    if (block && (first || block->dwMagic != kSharedBlockMagic)) {
      // No other holder: a fresh state, as a freshly loaded shared section.
      std::memset(block, 0, sizeof(*block));
      InitSharedState(&block->state);
      block->dwMagic = kSharedBlockMagic;
    }
    if (block) {
      flock(fd, LOCK_SH);  // held while mapped: tells later mappers that the state is in use
    } else {
      close(fd);
      fd = -1;
    }
  }
  flock(initFd, LOCK_UN);
  close(initFd);
  g_fd = fd;
  g_block = block;
  return block;
}

void UnmapSharedBlock() {
  if (g_block) munmap(g_block, sizeof(GLINT_SHARED_BLOCK));
  if (g_fd >= 0) close(g_fd);
  g_block = nullptr;
  g_fd = -1;
}

}  // namespace glint
