// The single-instance lock: a second holder sees the first, and the name is
// free again as soon as the holding process dies, however it dies.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "app/dunmere_app.h"
#include "platform/single_instance_lock.h"

namespace velmara {
namespace {

// Adds the test's purpose and the process id to the application's lock name, so tests and
// concurrent runs use names of their own.
std::string TestLockName(const char* what) {
  return std::string(kInstanceMutexName) + ".test." + what + "." + std::to_string(::getpid());
}

// Inside the block a second lock on the same name sees the first, while a lock on another name
// does not; once the block ends, the name is free again.
TEST(SingleInstanceLock, ASecondLockSeesTheFirstUntilItIsReleased) {
  const std::string name = TestLockName("same-process");
  {
    SingleInstanceLock first(name);
    EXPECT_FALSE(first.alreadyExisted());
    SingleInstanceLock second(name);
    EXPECT_TRUE(second.alreadyExisted());
    SingleInstanceLock other(TestLockName("other-name"));
    EXPECT_FALSE(other.alreadyExisted());
  }
  SingleInstanceLock again(name);
  EXPECT_FALSE(again.alreadyExisted());
}

TEST(SingleInstanceLock, TheNameIsFreeAgainAfterTheHolderIsKilled) {
  const std::string name = TestLockName("killed");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child takes the lock, sends 'k' if it was first or 'x' if not, then sleeps until it is
  // killed.
  if (child == 0) {
    ::close(ready[0]);
    SingleInstanceLock held(name);
    const char state = held.alreadyExisted() ? 'x' : 'k';
    // _exit leaves the forked child without running the exit handlers inherited from the test
    // process.
    if (::write(ready[1], &state, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char state = 0;
  // Blocking on the byte means the child certainly holds the lock before the parent checks it.
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(state, 'k');
  {
    SingleInstanceLock second(name);
    EXPECT_TRUE(second.alreadyExisted());
  }
  // SIGKILL gives the child no chance to release anything, and waitpid confirms it died by signal
  // before the name is tried again.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  SingleInstanceLock after(name);
  EXPECT_FALSE(after.alreadyExisted());
}

TEST(SingleInstanceLock, UsesTheApplicationsMutexName) {
  EXPECT_STREQ(kInstanceMutexName, "Global\\{VELMARA.0_EXE_RUNNING1}");
}

}  // namespace
}  // namespace velmara
