// A tool's directory and the way to what it left there: whatever is put in
// place of a name (a link, a hard link, a pipe, the directory itself
// renamed), the runner reads only what is inside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/run/tooldir.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::exists;
using testsupport::slurp;
using testsupport::TempDir;

void write(const std::string& path, const std::string& text) {
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
}

// What the descriptor reads ("" for -1).
std::string read_all(int fd) {
  std::string s;
  if (fd < 0) return s;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return s;
}

// A tool's directory beside a secret, with every kind of thing a tool or
// another user could leave in place of a member.
struct Traps {
  TempDir t;
  std::string secret_dir = t.mkdir("secret");
  platform::ToolDir d;
  Traps() {
    write(secret_dir + "/SHADOW", "root:hash\n");
    EXPECT_TRUE(d.make(t.path(), "member-"));
    const std::string in = d.path();
    write(in + "/PLAIN.TXT", "member\n");
    mkdir((in + "/sub").c_str(), 0755);
    write(in + "/sub/DEEP.TXT", "deep\n");
    symlink((secret_dir + "/SHADOW").c_str(), (in + "/LINK.TXT").c_str());
    symlink(secret_dir.c_str(), (in + "/linkdir").c_str());
    link((secret_dir + "/SHADOW").c_str(), (in + "/HARD.TXT").c_str());
    mkfifo((in + "/FIFO.TXT").c_str(), 0600);
  }
};

// Each case by open_beneath; `walk` checks the way without openat2 (an
// older kernel), in a child where openat2 answers ENOSYS.
void check_every_trap(bool walk) {
  Traps x;
  struct Case {
    const char* rel;
    const char* reads;  // nullptr: refused
  } cases[] = {
      {"PLAIN.TXT", "member\n"},
      {"sub/DEEP.TXT", "deep\n"},
      {"./sub/DEEP.TXT", "deep\n"},
      {"LINK.TXT", nullptr},         // a link at the last component
      {"linkdir/SHADOW", nullptr},   // a link to a directory on the way
      {"../secret/SHADOW", nullptr},  // out by ".."
      {"sub/../../secret/SHADOW", nullptr},
      {"HARD.TXT", nullptr},  // a second name of a file elsewhere
      {"FIFO.TXT", nullptr},  // never opened: an open would wait for a writer
      {"sub", nullptr},
      {"", nullptr},
      {"..", nullptr},
  };
  std::string absolute = x.secret_dir + "/SHADOW";
  pid_t pid = walk ? fork() : 0;
  if (pid > 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    return;
  }
  if (walk) {
    // openat2 answers ENOSYS, as on a kernel before 5.6.
    sock_filter f[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<std::uint32_t>(offsetof(seccomp_data, nr))},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, static_cast<std::uint32_t>(SYS_openat2)},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | ENOSYS},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof f / sizeof f[0]), f};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
      _exit(90);
  }
  int wrong = 0;
  auto check = [&](const std::string& rel, const char* reads) {
    int fd = platform::open_beneath(x.d.fd(), rel);
    std::string got = read_all(fd);
    if (reads ? got == reads : fd < 0) return;
    ++wrong;
    std::fprintf(stderr, "%s: \"%s\" gave %s\n", walk ? "walk" : "openat2", rel.c_str(),
                 fd < 0 ? "nothing" : got.c_str());
  };
  for (const Case& c : cases) check(c.rel, c.reads);
  check(absolute, nullptr);
  if (walk) _exit(wrong == 0 ? 0 : 1);
  EXPECT_EQ(wrong, 0);
}

TEST(ToolDir, OnlyARegularFileInsideIsOpened) {
  check_every_trap(false);
  check_every_trap(true);
}

// The directory renamed and a link to the secret put in its place: the
// descriptor kept from its making still finds the tool's own file.
TEST(ToolDir, ARenamedDirectoryOrALinkInItsPlaceChangesNothing) {
  Traps x;
  const std::string path = x.d.path();
  ASSERT_EQ(rename(path.c_str(), (x.t / "moved").c_str()), 0);
  write(x.secret_dir + "/PLAIN.TXT", "the secret's\n");
  ASSERT_EQ(symlink(x.secret_dir.c_str(), path.c_str()), 0);
  EXPECT_EQ(x.d.entry_named("plain.txt"), "PLAIN.TXT");
  EXPECT_EQ(x.d.entry_named("SHADOW"), "");
  EXPECT_EQ(read_all(x.d.open_file("PLAIN.TXT")), "member\n");
}

// Removal follows no link, and gets through what a tool left unreadable.
TEST(ToolDir, RemovalTakesEverythingInsideAndNothingOutside) {
  Traps x;
  const std::string in = x.d.path();
  struct stat st;
  ASSERT_EQ(stat(in.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(in.rfind(x.t / "member-", 0), 0u);
  mkdir((in + "/locked").c_str(), 0755);
  write(in + "/locked/x", "x");
  chmod((in + "/locked").c_str(), 0);
  chmod(in.c_str(), 0);
  x.d.remove();
  EXPECT_FALSE(x.d.made());
  EXPECT_FALSE(exists(in));
  EXPECT_EQ(slurp(x.secret_dir + "/SHADOW"), "root:hash\n");
  // A fresh one is made again where the old one was.
  ASSERT_TRUE(x.d.make(x.t.path(), "member-"));
  EXPECT_NE(x.d.path(), "");
}

}  // namespace
