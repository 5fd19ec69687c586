// The node directory's lock: one holder, gone with a holder that is killed,
// and never a file that is not its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files/nodelock.h"
#include "tests/support/tempdir.h"

namespace {

using platform::NodeLock;
using State = platform::NodeLock::State;
using testsupport::slurp;
using testsupport::TempDir;

TEST(NodeLock, OneHolderAtATimeAndTheOthersAreToldWho) {
  TempDir t;
  const std::string path = t / "arcpeek.lck";
  NodeLock a, b;
  ASSERT_EQ(a.take(path, "COM1:/dev/pts/7"), State::taken);
  EXPECT_EQ(slurp(path), std::to_string(getpid()) + "\nCOM1:/dev/pts/7\n");
  // Another open of the file is another holder, in this process too.
  EXPECT_EQ(b.take(path), State::busy);
  // A refused take still tells b who holds the lock: the pid, and the note a passed to its own
  // take.
  EXPECT_EQ(b.holder(), getpid());
  EXPECT_EQ(b.holder_note(), "COM1:/dev/pts/7");
  a.release();
  EXPECT_FALSE(testsupport::exists(path));  // a clean end leaves nothing
  EXPECT_EQ(b.take(path), State::taken);
}

TEST(NodeLock, AKilledHolderLeavesTheLockFree) {
  TempDir t;
  const std::string path = t / "arcpeek.lck";
  // The pipe makes the parent wait until the child has tried the lock; without it the parent could
  // take the lock first.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    NodeLock mine;
    char ok = mine.take(path) == State::taken ? 'y' : 'n';
    [[maybe_unused]] ssize_t n = write(ready[1], &ok, 1);
    // The child must not leave this block: it would go on with the rest of the test as a second
    // process. Only SIGKILL ends it, so the destructor of mine never runs.
    for (;;) pause();
  }
  // With the parent's copy of the write end closed, a child that dies early makes the read return
  // 0 rather than block for good.
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 'y');

  NodeLock me;
  EXPECT_EQ(me.take(path), State::busy);
  EXPECT_EQ(me.holder(), child);
  kill(child, SIGKILL);
  // Reaping the child makes sure it is gone, and its descriptors closed, before the lock is tried
  // again.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(me.take(path), State::taken);
  // The dead child's pid line is replaced, not added to, and a take without a note writes no
  // second line.
  EXPECT_EQ(slurp(path), std::to_string(getpid()) + "\n");
  me.release();
  EXPECT_FALSE(testsupport::exists(path));
}

TEST(NodeLock, NothingButAFileOfItsOwnIsUsed) {
  TempDir t;
  const std::string victim = t / "door.sys";
  {
    FILE* f = std::fopen(victim.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("COM1:\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(symlink(victim.c_str(), (t / "soft.lck").c_str()), 0);
  ASSERT_EQ(link(victim.c_str(), (t / "hard.lck").c_str()), 0);
  t.mkdir("dir.lck");
  struct Case {
    const char* name;
    int err;
  } cases[] = {{"soft.lck", EINVAL}, {"hard.lck", EINVAL}, {"dir.lck", EISDIR}, {"gone/x.lck", ENOENT}};
  for (const Case& c : cases) {
    NodeLock l;
    EXPECT_EQ(l.take(t / c.name), State::failed) << c.name;
    EXPECT_EQ(l.error(), c.err) << c.name;
  }
  // Both links lead to this file, so a refused take that had truncated or written first would show
  // here.
  EXPECT_EQ(slurp(victim), "COM1:\n");
}

}  // namespace
