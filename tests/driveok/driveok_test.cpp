/*
 * Checks a drive-readiness command and the disk layer beneath it, from fakes up to the built
 * program. The in-process tests preset a verify status per drive, run the command, and compare
 * exit code, output and the order of disk calls. The device tests steer the real disk class
 * through DOSDISK_A and DOSDISK_B to image files, a directory and a FIFO, so readiness is tested
 * without a floppy drive. The last test runs the binary through the shell with the same two
 * variables.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driveok/driveok.h"
#include "platform/machine/console.h"
#include "platform/files/disk.h"
#include "platform/machine/env.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"

using testsupport::TempDir;

namespace {

struct Outcome {
  int code;
  std::string out;
  std::vector<std::string> calls;
};

// The two statuses are what verify reports for drives 0 and 1; the default 0 means ready. Each run
// through here also requires stderr to stay empty.
Outcome check(const std::vector<std::string>& args, int status_a = 0, int status_b = 0) {
  platform::FakeConsole con;
  platform::FakeDisk disk;
  disk.status[0] = status_a;
  disk.status[1] = status_b;
  const int code = driveok::Driveok(con, disk).run(args);
  EXPECT_EQ(con.stderr_text, "");
  return {code, con.stdout_text, disk.calls};
}

// A 1.44 MB disk image: 1440 KiB.
std::string image(const TempDir& t, const std::string& name, off_t size = 1440 * 1024) {
  const std::string p = t / name;
  const int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0644);
  // Sets the length without writing data; the bytes read back as zeros, which is enough when only
  // readability matters.
  EXPECT_EQ(ftruncate(fd, size), 0);
  close(fd);
  return p;
}

}  // namespace

TEST(Driveok, Arguments) {
  using V = std::vector<std::string>;
  // Verify must precede reset, and a rejected argument must leave the disk untouched.
  const V drive_a = {"verify 0", "reset 0"}, drive_b = {"verify 1", "reset 1"}, none = {};
  struct Case {
    V args;
    int code;
    std::string out;
    V calls;
  };
  // Only the first character counts, in either case, so "apple" is drive A. "@" is 0x40, one below
  // 'A'; 0xE1 is 'a' with the high bit set, and masking with 0x5F would wrongly turn it into 'A'.
  const std::vector<Case> cases = {
      {{"a"}, 0, "A is ready.\n", drive_a},
      {{"A"}, 0, "A is ready.\n", drive_a},
      {{"a:"}, 0, "A is ready.\n", drive_a},
      {{"apple"}, 0, "A is ready.\n", drive_a},
      {{"b"}, 0, "B is ready.\n", drive_b},
      {{"B:"}, 0, "B is ready.\n", drive_b},
      {{"c"}, 1, "Only A or B please.\n", none},
      {{"1"}, 1, "Only A or B please.\n", none},
      {{"@"}, 1, "Only A or B please.\n", none},
      {{"\xE1"}, 1, "Only A or B please.\n", none},
      {{""}, 1, "Only A or B please.\n", none},
      {{}, 1, "No drive specified!\n", none},
      {{"a", "b"}, 1, "No drive specified!\n", none},
  };
  for (const auto& c : cases) {
    const Outcome o = check(c.args);
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(o.code, c.code) << label;
    EXPECT_EQ(o.out, c.out) << label;
    EXPECT_EQ(o.calls, c.calls) << label;
  }
}

TEST(Driveok, NotReadyRingsTheBellAndStillResets) {
  for (int status : {platform::kDiskTimeout, platform::kDiskSectorNotFound, 1}) {
    const Outcome a = check({"a"}, status, 0);
    EXPECT_EQ(a.code, 1);
    EXPECT_EQ(a.out, "A\a is NOT ready\n");
    EXPECT_EQ(a.calls, (std::vector<std::string>{"verify 0", "reset 0"}));
  }
  // Drive A stays ready here, so the failure can only come from drive B's own status.
  const Outcome b = check({"b"}, 0, platform::kDiskTimeout);
  EXPECT_EQ(b.out, "B\a is NOT ready\n");

  // The line is out before the reset.
  platform::FakeConsole con;
  platform::FakeDisk disk;
  std::string at_reset;
  // Copies the output at the moment of the reset; text printed later would be missing from the
  // copy.
  disk.on_reset = [&](int) { at_reset = con.stdout_text; };
  driveok::Driveok(con, disk).run({"A"});
  EXPECT_EQ(at_reset, "A is ready.\n");
}

TEST(DeviceDisk, DevicesFromTheEnvironment) {
  platform::MapEnvironment env;
  platform::DeviceDisk disk(env);
  EXPECT_EQ(disk.device(0), "/dev/fd0");
  EXPECT_EQ(disk.device(1), "/dev/fd1");
  // Set after the disk was built, yet seen below: the lookup happens at each call. An empty value
  // counts as unset.
  env.set("DOSDISK_B", "/srv/floppy.img");
  env.set("DOSDISK_A", "");
  EXPECT_EQ(disk.device(0), "/dev/fd0");
  EXPECT_EQ(disk.device(1), "/srv/floppy.img");
}

TEST(DeviceDisk, ReadyMeansTheFirstSectorReadsWhole) {
  TempDir t;
  struct Case {
    std::string path;
    bool ready;
  };
  // The boundary is one 512-byte sector: 511 bytes is not ready.
  const std::vector<Case> cases = {
      {image(t, "f.img"), true},
      {image(t, "sector.img", 512), true},
      {image(t, "short.img", 511), false},
      {image(t, "empty.img", 0), false},
      {t / "missing.img", false},
      {t.mkdir("dir"), false},
  };
  platform::MapEnvironment env;
  platform::DeviceDisk disk(env);
  for (const auto& c : cases) {
    env.set("DOSDISK_A", c.path);
    EXPECT_EQ(disk.verify(0) == platform::kDiskOk, c.ready) << c.path;
    disk.reset(0);  // not a floppy drive: nothing happens
  }
}

TEST(DeviceDisk, ADeviceThatNeverAnswersIsNotReady) {
  // A FIFO with a writer that sends nothing: the read would wait forever.
  TempDir t;
  const std::string fifo = t / "silent";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Holding a write end open keeps the reader from seeing end of file, so it must stay open until
  // verify returns.
  const int keep = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(keep, 0);
  platform::MapEnvironment env({{"DOSDISK_A", fifo}});
  platform::DeviceDisk disk(env, 200);
  EXPECT_EQ(disk.verify(0), platform::kDiskTimeout);
  close(keep);
}

TEST(Driveok, EndToEnd) {
  const std::string bin = testsupport::build_path("driveok/driveok");
  ASSERT_EQ(access(bin.c_str(), X_OK), 0) << bin;
  TempDir t;
  const std::string img = image(t, "f.img");
  const std::string env = "DOSDISK_A='" + img + "' DOSDISK_B='" + (t / "none") + "' ";
  struct Case {
    std::string arg;
    int code;
    std::string out;
  };
  for (const Case& c : {Case{"a:", 0, "A is ready.\n"}, Case{"b", 1, "B\a is NOT ready\n"}}) {
    const std::string cmd = env + "'" + bin + "' " + c.arg + " >'" + (t / "out.txt") + "' 2>'" +
                            (t / "err.txt") + "'";
    // The result is a wait status, not the exit code: on Linux exit 1 arrives as 256, hence the
    // macros.
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code) << c.arg;
    EXPECT_EQ(testsupport::slurp(t / "out.txt"), c.out);
    EXPECT_EQ(testsupport::slurp(t / "err.txt"), "");
  }
}
