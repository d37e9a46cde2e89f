#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ipc/named_objects.h"

namespace ipc = platform::ipc;

namespace {

std::string Unique(const char* tag) { return std::string("OrvIpcTest-") + tag + "-" + std::to_string(getpid()); }

TEST(Ipc, ObjectNamesArePerUserAndFitPosixLimits) {
  const std::string prefix = "/orv-" + std::to_string(geteuid()) + "-";
  EXPECT_EQ(ipc::UserObjectName("ShareSmAppParam"), prefix + "ShareSmAppParam");
  EXPECT_EQ(ipc::UserObjectName("Global\\Shared-Memory-Of-UpdateCtrl-2014-03-19"),
            prefix + "Shared-Memory-Of-UpdateCtrl-2014-03-19");
  EXPECT_EQ(ipc::UserObjectName("a/b\\c"), prefix + "a_b_c");
  // Long names are shortened with a hash: still distinct, still a valid name.
  std::string a(5000, 'x'), b = a;
  b[4000] = 'y';
  EXPECT_LT(ipc::UserObjectName(a).size(), 250u);
  EXPECT_NE(ipc::UserObjectName(a), ipc::UserObjectName(b));
  ipc::SharedMapping m;
  EXPECT_EQ(m.Open(a + Unique("long"), 16, false), ipc::SharedMapping::kCreated);
}

TEST(Ipc, MappingResults) {
  std::string name = Unique("map");
  ipc::SharedMapping first, second, exclusive, larger;
  EXPECT_EQ(first.Open(name, 100, true), ipc::SharedMapping::kCreated);
  EXPECT_EQ(exclusive.Open(name, 100, true), ipc::SharedMapping::kExists);
  EXPECT_EQ(larger.Open(name, 101, false), ipc::SharedMapping::kTooSmall);
  EXPECT_EQ(larger.View(), nullptr);
  EXPECT_EQ(second.Open(name, 100, false), ipc::SharedMapping::kOpened);
  std::memcpy(first.View(), "hi", 3);
  EXPECT_STREQ(static_cast<char*>(second.View()), "hi");
  ipc::SharedMapping zero;
  EXPECT_EQ(zero.Open(Unique("zero"), 0, false), ipc::SharedMapping::kFailed);
}

// A holder killed after the others closed leaves the mapping; it is removed only once nobody
// holds it.
TEST(Ipc, MappingOfAKilledLastHolderIsRemovedOnceUnheld) {
  const std::string name = Unique("killed");
  const std::string file = "/dev/shm" + ipc::UserObjectName(name);
  ipc::SharedMapping ours;
  ASSERT_EQ(ours.Open(name, 64, false), ipc::SharedMapping::kCreated);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ipc::SharedMapping held;
    const char ok = held.Open(name, 64, false) == ipc::SharedMapping::kOpened ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  ours.Close();
  EXPECT_TRUE(std::filesystem::exists(file)) << "the child still holds it";
  EXPECT_FALSE(ipc::RemoveIfUnheld(name, ipc::ObjectKind::kSharedMemory));
  EXPECT_TRUE(std::filesystem::exists(file));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(std::filesystem::exists(file)) << "a killed holder cannot remove it";
  EXPECT_TRUE(ipc::RemoveIfUnheld(name, ipc::ObjectKind::kSharedMemory));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(ipc::PresenceFileBase(name) + ".ref"));
  // A later holder starts afresh.
  EXPECT_EQ(ours.Open(name, 64, false), ipc::SharedMapping::kCreated);
}

TEST(Ipc, MutexLeftByAnEndedThreadIsAbandonedToTheNextLocker) {
  std::string name = Unique("mutex");
  ipc::NamedMutex a, b;
  ASSERT_TRUE(a.Open(name));
  ASSERT_TRUE(b.Open(name));
  std::thread([&] { EXPECT_EQ(a.Lock(), ipc::NamedMutex::kAcquired); }).join();
  EXPECT_EQ(b.Lock(), ipc::NamedMutex::kAbandoned);
  EXPECT_EQ(b.Lock(), ipc::NamedMutex::kAcquired) << "recursive";
  EXPECT_TRUE(b.Unlock());
  EXPECT_TRUE(b.Unlock());
  EXPECT_EQ(a.Lock(), ipc::NamedMutex::kAcquired) << "consistent again";
  EXPECT_TRUE(a.Unlock());
}

TEST(Ipc, TimedMutexLockWaitsAtMostItsLimit) {
  std::string name = Unique("timed");
  ipc::NamedMutex a, b;
  ASSERT_TRUE(a.Open(name));
  ASSERT_TRUE(b.Open(name));
  ASSERT_EQ(a.LockFor(0), ipc::NamedMutex::kAcquired);
  std::thread([&] {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(b.LockFor(100), ipc::NamedMutex::kTimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(95));
  }).join();
  EXPECT_TRUE(a.Unlock());
  std::thread([&] { EXPECT_EQ(b.LockFor(100), ipc::NamedMutex::kAcquired); }).join();
  // b's thread ended inside the lock: abandoned to the next timed locker.
  EXPECT_EQ(a.LockFor(100), ipc::NamedMutex::kAbandoned);
  EXPECT_TRUE(a.Unlock());
  ipc::NamedMutex closed;
  EXPECT_EQ(closed.LockFor(10), ipc::NamedMutex::kLockFailed);
}

TEST(Ipc, SemaphoreIsSharedByName) {
  std::string name = Unique("sem");
  ipc::NamedSemaphore a, b;
  ASSERT_TRUE(a.Open(name, 0));
  ASSERT_TRUE(b.Open(name, 5)) << "opening keeps the count it has";
  EXPECT_EQ(b.Value(), 0);
  EXPECT_FALSE(b.Wait(50));
  EXPECT_TRUE(a.Post());
  EXPECT_TRUE(b.Wait(1000));
  EXPECT_EQ(a.Value(), 0);
}

}  // namespace
