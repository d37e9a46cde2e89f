#include "platform/win/sync.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/win/time.h"

using namespace platform;

TEST(Sync, InstanceLockHeldUntilReleasedOrHolderDies) {
  std::string name = "Global\\orv-test-lock-" + std::to_string(getpid());
  NamedInstanceLock a;
  bool exists = true;
  ASSERT_TRUE(a.Acquire(name, &exists));
  EXPECT_FALSE(exists);
  NamedInstanceLock b;
  EXPECT_FALSE(b.Acquire(name, &exists));
  EXPECT_TRUE(exists);
  a.Release();
  EXPECT_TRUE(b.Acquire(name, &exists));
  b.Release();

  // A holder that dies releases the name.
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t child = fork();
  if (child == 0) {
    NamedInstanceLock c;
    char r = c.Acquire(name) ? 1 : 0;
    (void)!write(pipefd[1], &r, 1);
    pause();
    _exit(0);
  }
  char r = 0;
  ASSERT_EQ(read(pipefd[0], &r, 1), 1);
  EXPECT_EQ(r, 1);
  NamedInstanceLock d;
  EXPECT_FALSE(d.Acquire(name, &exists));
  EXPECT_TRUE(exists);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(d.Acquire(name));
}

TEST(Sync, RuntimeDirIsPrivate) {
  std::string dir = GetUserRuntimeDir();
  ASSERT_FALSE(dir.empty());
  struct stat st;
  ASSERT_EQ(lstat(dir.substr(0, dir.size() - 1).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(st.st_uid, getuid());
  EXPECT_EQ(SafeObjectName("Global\\Shared-Memory-Of-UpdateCtrl-2014-03-19"), "Shared-Memory-Of-UpdateCtrl-2014-03-19");
  EXPECT_EQ(SafeObjectName("../x"), ".._x");
}

TEST(Sync, EventsAndClocks) {
  Event manual(true, false);
  EXPECT_EQ(manual.Wait(10), WAIT_TIMEOUT);
  std::thread t([&] { manual.Set(); });
  EXPECT_EQ(manual.Wait(5000), WAIT_OBJECT_0);
  EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);  // stays set
  t.join();
  Event autoReset(false, true);
  EXPECT_EQ(autoReset.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(autoReset.Wait(0), WAIT_TIMEOUT);

  LONGLONG f = 0, a = 0, b = 0;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  QueryPerformanceCounter(&a);
  Sleep(20);
  QueryPerformanceCounter(&b);
  EXPECT_GE((b - a) * 1000 / f, 19);
  SYSTEMTIME st;
  GetLocalTime(&st);
  EXPECT_GE(st.wYear, 2024);
  EXPECT_LT(st.wMilliseconds, 1000);
}
