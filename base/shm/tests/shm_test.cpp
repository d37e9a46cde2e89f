#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/shm/SharedMemory.h"
#include "base/shm/tests/ShmPeer.h"
#include "platform/ipc/named_objects.h"

namespace {

using namespace std::chrono_literals;
using shmtest::Peer;

// A unique block name per test and process.
std::string BlockName(const char* tag) {
  static int serial = 0;
  return std::string("OrvShmTest-") + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

bool AllZero(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

bool ShmExists(const std::string& objectName) {
  struct stat st;
  return stat(("/dev/shm" + platform::ipc::UserObjectName(objectName)).c_str(), &st) == 0;
}

bool SemExists(const std::string& objectName) {
  struct stat st;
  return stat(("/dev/shm/sem." + platform::ipc::UserObjectName(objectName).substr(1)).c_str(), &st) == 0;
}

std::string CreateCmd(const std::string& name, unsigned size, int failIfExists = 0) {
  return "create " + name + " " + std::to_string(size) + " " + std::to_string(failIfExists);
}

TEST(SharedMemory, TwoProcessesShareOneBlockBothWays) {
  std::string name = BlockName("share");
  CSharedMemory shm(name.c_str(), 4096);
  auto* view = static_cast<unsigned char*>(shm.Create());
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(AllZero(view, 4096));

  Peer peer;
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do(CreateCmd(name, 4096)), "ok");
  view[10] = 0x5A;
  view[4095] = 0x01;
  EXPECT_EQ(peer.Do("read 10"), "90");
  EXPECT_EQ(peer.Do("read 4095"), "1");
  ASSERT_EQ(peer.Do("write 20 51"), "ok");
  EXPECT_EQ(view[20], 51);
}

// Two processes of the user with different runtime folders (two sessions, or a program
// started with another environment) see one block: the second opens the first's block
// instead of replacing it, and closing it leaves the first's block alone.
TEST(SharedMemory, HoldersWithDifferentRuntimeFoldersShareOneBlock) {
  const std::string base = "/tmp/orv-shm-test-" + std::to_string(getpid());
  const std::string mine = base + "-a", theirs = base + "-b";
  mkdir(mine.c_str(), 0700);
  mkdir(theirs.c_str(), 0700);
  const char* old = getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", theirs.c_str(), 1);
  auto peer = std::make_unique<Peer>();
  setenv("XDG_RUNTIME_DIR", mine.c_str(), 1);
  std::string name = BlockName("xdg");
  ASSERT_TRUE(peer->Started());
  ASSERT_EQ(peer->Do(CreateCmd(name, 64)), "ok");
  ASSERT_EQ(peer->Do("write 0 77"), "ok");
  {
    CSharedMemory shm(name.c_str(), 64);
    auto* view = static_cast<unsigned char*>(shm.Create());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 77) << "the peer's block, not a fresh one";
    view[1] = 5;
    EXPECT_EQ(peer->Do("read 1"), "5");
  }
  EXPECT_TRUE(ShmExists(name)) << "closing here left the peer's block in place";
  EXPECT_EQ(peer->Do("read 0"), "77");
  CSharedMemory again(name.c_str(), 64);
  auto* view = static_cast<unsigned char*>(again.Create());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], 77);
  again.Close();
  peer.reset();
  EXPECT_FALSE(ShmExists(name)) << "gone with its last holder";
  if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(mine);
  std::filesystem::remove_all(theirs);
}

TEST(SharedMemory, FailIfExistsRefusesAnExistingBlockAndHoldsNothing) {
  std::string name = BlockName("excl");
  CSharedMemory first(name.c_str(), 256, TRUE, TRUE);
  auto* view = static_cast<unsigned char*>(first.Create());
  ASSERT_NE(view, nullptr) << "the first creator gets the block";
  view[0] = 7;

  Peer peer;
  ASSERT_TRUE(peer.Started());
  EXPECT_EQ(peer.Do(CreateCmd(name, 256, 1)), "fail");
  EXPECT_EQ(peer.Do("read 0"), "fail");

  CSharedMemory second(name.c_str(), 256, TRUE, TRUE);
  EXPECT_EQ(second.Create(), nullptr);
  EXPECT_EQ(second.GetBuffer(), nullptr);
  EXPECT_FALSE(second.Lock());

  // The refused objects keep nothing alive: once the creator closes, the block is gone.
  first.Close();
  EXPECT_FALSE(ShmExists(name));
  CSharedMemory again(name.c_str(), 256, TRUE, TRUE);
  auto* fresh = static_cast<unsigned char*>(again.Create());
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(AllZero(fresh, 256));
}

TEST(SharedMemory, SecondCreateReturnsTheSameViewAndCloseIsRepeatable) {
  std::string name = BlockName("again");
  CSharedMemory shm(name.c_str(), 64);
  void* view = shm.Create();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(shm.Create(), view);
  EXPECT_EQ(shm.GetBuffer(), view);
  EXPECT_EQ(shm.GetSize(), 64u);
  shm.Close();
  shm.Close();
  EXPECT_EQ(shm.GetBuffer(), nullptr);
  EXPECT_FALSE(ShmExists(name));
}

TEST(SharedMemory, NamesAndObjectsOfOneBlock) {
  std::string name = BlockName("names");
  {
    CSharedMemory shm(name.c_str(), 32);
    EXPECT_EQ(shm.GetLockName(), name + "_Lock");
    EXPECT_EQ(shm.GetSemaphoreName(), name + "_Semaphore");
    ASSERT_NE(shm.Create(), nullptr);
    EXPECT_TRUE(ShmExists(name));
    EXPECT_TRUE(ShmExists(name + "_Lock"));
    EXPECT_TRUE(SemExists(name + "_Semaphore"));
    struct stat st;
    ASSERT_EQ(stat(("/dev/shm" + platform::ipc::UserObjectName(name)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
  }
  // The last holder's close removes all three.
  EXPECT_FALSE(ShmExists(name));
  EXPECT_FALSE(ShmExists(name + "_Lock"));
  EXPECT_FALSE(SemExists(name + "_Semaphore"));

  CSharedMemory noMutex(name.c_str(), 32, FALSE, FALSE);
  EXPECT_TRUE(noMutex.GetLockName().empty());
  ASSERT_NE(noMutex.Create(), nullptr);
  EXPECT_FALSE(ShmExists(name + "_Lock"));
  EXPECT_TRUE(noMutex.Lock());
  noMutex.Unlock();

  CSharedMemory nameless(nullptr, 32);
  EXPECT_EQ(nameless.Create(), nullptr);
  CSharedMemory empty("", 32);
  EXPECT_EQ(empty.Create(), nullptr);
}

TEST(SharedMemory, ExistingBlockSmallerThanAskedIsRefused) {
  std::string name = BlockName("size");
  Peer peer;
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do(CreateCmd(name, 4096)), "ok");
  ASSERT_EQ(peer.Do("write 100 9"), "ok");

  CSharedMemory larger(name.c_str(), 8192);
  EXPECT_EQ(larger.Create(), nullptr);
  EXPECT_EQ(larger.GetBuffer(), nullptr);

  // A smaller view of a larger block works, as a view of part of a mapping does.
  CSharedMemory smaller(name.c_str(), 1024);
  auto* view = static_cast<unsigned char*>(smaller.Create());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[100], 9);
}

// A block whose holders all went away, by closing or by dying, is gone: the next Create
// makes a fresh zeroed block, of a new size if asked.
TEST(SharedMemory, BlockOfGoneHoldersIsRecreatedFreshAndZeroed) {
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "holders killed" : "holders closed");
    std::string name = BlockName("fresh");
    {
      Peer a, b;
      ASSERT_TRUE(a.Started() && b.Started());
      ASSERT_EQ(a.Do(CreateCmd(name, 4096)), "ok");
      ASSERT_EQ(b.Do(CreateCmd(name, 4096)), "ok");
      ASSERT_EQ(a.Do("write 5 200"), "ok");
      ASSERT_EQ(b.Do("read 5"), "200");
      if (killed) {
        ASSERT_EQ(a.Do("lock"), "ok");
        a.Kill();
        b.Kill();
      } else {
        ASSERT_EQ(a.Do("close"), "ok");
        ASSERT_EQ(b.Do("close"), "ok");
        EXPECT_FALSE(ShmExists(name));
      }
    }
    CSharedMemory shm(name.c_str(), 16384);
    auto* view = static_cast<unsigned char*>(shm.Create());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(AllZero(view, 16384));
    EXPECT_TRUE(shm.Lock()) << "a fresh lock, not the dead holder's";
    shm.Unlock();
  }
}

TEST(SharedMemory, LockOfAHolderKilledInsideItIsAcquiredAndFreedForEveryone) {
  std::string name = BlockName("robust");
  CSharedMemory shm(name.c_str(), 128);
  ASSERT_NE(shm.Create(), nullptr);

  Peer holder;
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(holder.Do(CreateCmd(name, 128)), "ok");
  ASSERT_EQ(holder.Do("lock"), "ok");

  // Our Lock waits while the holder lives.
  auto locked = std::async(std::launch::async, [&] {
    BOOL got = shm.Lock();
    if (got) shm.Unlock();
    return got;
  });
  EXPECT_EQ(locked.wait_for(300ms), std::future_status::timeout);
  holder.Kill();
  ASSERT_EQ(locked.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(locked.get());

  // After that Unlock the lock is free for another process.
  Peer next;
  ASSERT_TRUE(next.Started());
  ASSERT_EQ(next.Do(CreateCmd(name, 128)), "ok");
  EXPECT_EQ(next.Do("lock", 5s), "ok");
  EXPECT_EQ(next.Do("unlock"), "ok");
}

TEST(SharedMemory, LockIsReentrantOnOneThreadAndExcludesOthers) {
  std::string name = BlockName("recursive");
  CSharedMemory shm(name.c_str(), 128);
  ASSERT_NE(shm.Create(), nullptr);
  Peer peer;
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do(CreateCmd(name, 128)), "ok");

  ASSERT_TRUE(shm.Lock());
  ASSERT_TRUE(shm.Lock());
  shm.Unlock();
  // Still held once: the other process waits.
  EXPECT_EQ(peer.Do("lock", 300ms), "");
  shm.Unlock();
  EXPECT_EQ(peer.Reply(5s), "ok");
  // And now we wait for the peer.
  auto locked = std::async(std::launch::async, [&] {
    BOOL got = shm.Lock();
    if (got) shm.Unlock();
    return got;
  });
  EXPECT_EQ(locked.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(peer.Do("unlock"), "ok");
  ASSERT_EQ(locked.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(locked.get());
}

TEST(SharedMemory, TimedLockGivesUpWhileAnotherProcessHoldsIt) {
  std::string name = BlockName("timed");
  CSharedMemory shm(name.c_str(), 128);
  ASSERT_NE(shm.Create(), nullptr);
  Peer peer;
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do(CreateCmd(name, 128)), "ok");
  ASSERT_EQ(peer.Do("lock"), "ok");

  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(shm.Lock(150));
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, 140ms);
  EXPECT_LT(waited, 3s);
  // The peer's timed lock is refused while we hold it, and ours is reentrant.
  EXPECT_EQ(peer.Do("unlock"), "ok");
  ASSERT_TRUE(shm.Lock(150));
  ASSERT_TRUE(shm.Lock(0));
  EXPECT_EQ(peer.Do("lockfor 100"), "timeout");
  shm.Unlock();
  shm.Unlock();
  EXPECT_EQ(peer.Do("lockfor 100"), "ok");
  // A holder that dies inside the lock leaves it to the timed locker.
  peer.Kill();
  EXPECT_TRUE(shm.Lock(1000));
  shm.Unlock();
  CSharedMemory noMutex(BlockName("timed-nomutex").c_str(), 16, FALSE, FALSE);
  ASSERT_NE(noMutex.Create(), nullptr);
  EXPECT_TRUE(noMutex.Lock(0));
}

TEST(SharedMemory, AnotherUsersBlockOfTheSameNameIsNotOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  const uid_t other = 65534;
  std::string name = BlockName("user");

  Peer stranger({"--user", std::to_string(other)});
  ASSERT_TRUE(stranger.Started());
  ASSERT_EQ(stranger.Do(CreateCmd(name, 256)), "ok");
  ASSERT_EQ(stranger.Do("write 0 119"), "ok");

  // An object planted under our own per-user name by another account is not used either.
  std::string planted = "/dev/shm" + platform::ipc::UserObjectName(name + "-planted");
  int fd = open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 256), 0);
  ASSERT_EQ(fchown(fd, other, other), 0);
  unsigned char mark = 0x66;
  ASSERT_EQ(pwrite(fd, &mark, 1, 0), 1);
  close(fd);

  for (const std::string& n : {name, name + "-planted"}) {
    SCOPED_TRACE(n);
    CSharedMemory shm(n.c_str(), 256);
    auto* view = static_cast<unsigned char*>(shm.Create());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(AllZero(view, 256)) << "a block of our own, not the other user's";
    view[0] = 0x11;
  }
  EXPECT_EQ(stranger.Do("read 0"), "119");
  unlink(planted.c_str());
}

}  // namespace
