// DRIVEOK against whatever stands where the drive's device should be, through
// the real device service: one row a case, each with its line and exit code,
// and never a hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "driveok/driveok.h"
#include "platform/machine/console.h"
#include "platform/files/disk.h"
#include "platform/machine/env.h"
#include "tests/support/tempdir.h"

namespace {

// The argument in each row is a lower-case "a", yet both expected lines show the letter in upper
// case.
const std::string kReady = "A is ready.\n";
// The BEL comes straight after the drive letter, before the words.
const std::string kNotReady = "A\a is NOT ready\n";

// ftruncate gives the file its exact length without writing data, so it reads back as zeros: 511
// and 512 differ only in size.
std::string image(const testsupport::TempDir& t, const std::string& name, off_t size) {
  const std::string p = t / name;
  const int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0644);
  EXPECT_GE(fd, 0) << p;
  EXPECT_EQ(ftruncate(fd, size), 0);
  close(fd);
  return p;
}

}  // namespace

TEST(DriveokDamage, EachDeviceHasItsDefinedOutcome) {
  testsupport::TempDir t;
  struct Row {
    const char* what;
    // A function, so nothing is created until its row runs; most capture `t` by reference, so the
    // directory must outlive the rows.
    std::function<std::string()> device;  // the path DOSDISK_A names
    std::string arg;
    int rc;
    std::string out;
    // Root ignores permission bits and could still read a mode 0 file, so such a row would not
    // fail as expected.
    bool needs_nonroot = false;
  };
  const std::vector<Row> rows = {
      {"a whole sector", [&] { return image(t, "sector.img", 512); }, "a", 0, kReady},
      {"one byte short of a sector", [&] { return image(t, "short.img", 511); }, "a", 1, kNotReady},
      {"an image path with 8-bit characters", [&] { return image(t, "d\xC9sk \xFF.img", 1440 * 1024); }, "a",
       0, kReady},
      {"an argument with 8-bit bytes after the letter", [&] { return image(t, "f.img", 4096); }, "a\xFF\xFE",
       0, kReady},
      {"a dangling link",
       [&] {
         // A relative target resolves beside the link itself, in the temporary directory, where no
         // row creates that name.
         EXPECT_EQ(symlink("no-such.img", (t / "dangling").c_str()), 0);
         return t / "dangling";
       },
       "a", 1, kNotReady},
      {"a link loop",
       [&] {
         // Each link names the other, so resolving the path ends in ELOOP.
         EXPECT_EQ(symlink("loop2", (t / "loop1").c_str()), 0);
         EXPECT_EQ(symlink("loop1", (t / "loop2").c_str()), 0);
         return t / "loop1";
       },
       "a", 1, kNotReady},
      {"a directory", [&] { return t.mkdir("dir"); }, "a", 1, kNotReady},
      {"a device that is always at its end", [] { return std::string("/dev/null"); }, "a", 1, kNotReady},
      {"a pipe nobody writes to",
       [&] {
         // A plain blocking open for reading would wait here for a writer that never comes.
         EXPECT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
         return t / "fifo";
       },
       "a", 1, kNotReady},
      {"a path far longer than the system allows", [&] { return t / std::string(5000, 'x'); }, "a", 1,
       kNotReady},
      {"an image that cannot be read",
       [&] {
         const std::string p = image(t, "locked.img", 4096);
         EXPECT_EQ(chmod(p.c_str(), 0), 0);
         return p;
       },
       "a", 1, kNotReady, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Skipped before device() is called, so the locked image is not even made.
    if (row.needs_nonroot && geteuid() == 0) continue;
    // Environment, disk and console are new for each row, so no output carries over.
    platform::MapEnvironment env({{"DOSDISK_A", row.device()}});
    platform::DeviceDisk disk(env, 2000);
    platform::FakeConsole con;
    EXPECT_EQ(driveok::Driveok(con, disk).run({row.arg}), row.rc);
    EXPECT_EQ(con.stdout_text, row.out);
  }
}
