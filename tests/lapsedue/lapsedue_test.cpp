/*
 * Runs the expiry report against made-up host files and compares its whole output. Board sets up a
 * home directory, a fake console and a clock fixed at 7 March 1992; a test writes a user database,
 * calls run() and reads the captured text and the exit code. The banner and error messages go to
 * standard error, the heading and user lines to standard output. The last test starts the built
 * program instead, with the real clock and console.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hostdata/makewild.h"
#include "lapsedue/lapsedue.h"
#include "platform/fakes/fakesystem.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

using hostwriter::Buffer;
using hostwriter::UserEntry;
using testsupport::TempDir;

namespace {

// Must be the day number of the date that Board sets on the clock, since each expected days-left
// figure is counted from it.
constexpr std::uint16_t k7Mar1992 = 33668;

const std::string kBanner =
    "LAPSEDUE\nUsage: lapsedue [n]\n\nn is the number of days you want to compare for expiration."
    "\nIF n is included, the list will show ALL users with\nexpire dates in their records and will "
    "flag those whose\nexpiration date is n days or less from today.\n"
    "\nIf n is not included, the list will show only EXPIRED user dates.\n\n";
const std::string kAllHeading = "Today is  03/07/92 -- ALL USERS WITH MEMO DATES\n\n";
const std::string kExpiredHeading = "Today is  03/07/92 -- EXPIRED DATES ONLY\n\n";

// The sum is cut to 16 bits, as the record stores it: 32767 days ahead is 33668 + 32767 = 66435,
// stored as 899.
UserEntry user(std::string name, int days_ahead) {
  return {std::move(name), static_cast<std::uint16_t>(k7Mar1992 + days_ahead)};
}
// 0xFFFF marks a user without an expiry date, who is never listed but still uses up a user number.
UserEntry no_expiry() { return {"NOBODY", 0xFFFF}; }

// A home directory whose MAKEWILD.DAT points at USERS\ for the user database.
struct Board {
  // dir has to stay ahead of sys: members are built in this order, and sys takes its path from
  // dir.
  TempDir dir;
  platform::FakeSystem sys{dir.path()};

  explicit Board(std::uint16_t count = 0) {
    sys.clock.set_date(1992, 3, 7);
    write_makewild(count);
    dir.mkdir("users");
  }
  // The file and the folder are created in lower case while MAKEWILD.DAT says USERS\, so each run
  // also relies on names being matched without regard to case.
  void write_makewild(std::uint16_t count) {
    hostwriter::write_file(dir / "makewild.dat",
                           hostwriter::makewild({.userdb_dir = "USERS\\", .user_count = count}));
  }
  void database(const Buffer& b) { hostwriter::write_file(dir / "users/ALLUSERS.DAT", b); }
  // Each call makes a new Lapsedue, but the console belongs to sys and keeps its text. A test that
  // runs twice on one Board has to reset sys.con in between.
  int run(const std::vector<std::string>& args = {}) {
    lapsedue::Lapsedue prog(sys.get());
    return prog.run(args);
  }
  // Standard output after the date line and heading.
  std::string lines() const {
    // The heading ends at the first empty line. Without a heading the result is empty, just as
    // with a heading and no users, so tests that expect no lines check the heading separately.
    const std::size_t at = sys.con.stdout_text.find("\n\n");
    return at == std::string::npos ? "" : sys.con.stdout_text.substr(at + 2);
  }
};

// The four users of the example, numbered 5, 9, 12 and 14; the others
// have no expiry date but still take their numbers.
std::vector<UserEntry> example_users() {
  // User numbers start at 1, so user 5 is at index 4.
  std::vector<UserEntry> users(14, no_expiry());
  users[4] = user("MEMBER ONE", 12);
  users[8] = user("MEMBER TWO", 45);
  users[11] = user("MEMBER THREE", -40);
  users[13] = user("MEMBER FOUR", 0);
  return users;
}

}  // namespace

// With a day count, everyone who has an expiry date is listed. A date equal to today counts as
// expired and still gets the warning; one already past gets no warning.
TEST(Lapsedue, ExampleWithDays) {
  Board b;
  b.database(hostwriter::allusers(example_users(), 0));
  EXPECT_EQ(b.run({"30"}), 0);
  EXPECT_EQ(b.sys.con.clears, 1);
  EXPECT_EQ(b.sys.con.stderr_text, kBanner);
  EXPECT_EQ(b.sys.con.stdout_text,
            kAllHeading +
                "  5                 MEMBER ONE  03/19/92     12 days left WARNING: < 30 days!\n"
                "  9                 MEMBER TWO  04/21/92     45 days left\n"
                " 12               MEMBER THREE  01/27/92    -40 days (expired)\n"
                " 14                MEMBER FOUR  03/07/92      0 days (expired) WARNING: < 30 days!\n");
}

// Without a usable count only dates up to today are listed, with no warnings and with the name
// column one narrower than in the full list. Zero, text that is no number and more than one
// argument all count as no n.
TEST(Lapsedue, ExpiredOnly) {
  const std::string want =
      " 12              MEMBER THREE  01/27/92    -40 days (expired)\n"
      " 14               MEMBER FOUR  03/07/92      0 days (expired)\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"0"}, {"abc"}, {"30", "40"}}) {
    Board b;
    b.database(hostwriter::allusers(example_users(), 0));
    EXPECT_EQ(b.run(args), 0);
    EXPECT_EQ(b.sys.con.stdout_text, kExpiredHeading + want) << args.size();
    EXPECT_EQ(b.sys.con.stderr_text, kBanner);
  }
}

TEST(Lapsedue, WarningBounds) {
  struct Case {
    std::string arg;
    int days;
    const char* tail;  // the end of the user's line; nullptr: not listed
  };
  // The warning covers 0 to n days with both ends included: for n = 12, the days 12 and 0 are
  // flagged, 13 and -1 are not.
  const std::vector<Case> cases = {
      {"12", 13, "13 days left\n"},
      {"12", 12, "12 days left WARNING: < 12 days!\n"},
      {"12", 1, "1 days left WARNING: < 12 days!\n"},
      {"12", 0, "0 days (expired) WARNING: < 12 days!\n"},
      {"12", -1, "-1 days (expired)\n"},
      {"-5", 0, nullptr},  // a negative n lists nobody
      {"-70000", -3, nullptr},
      // Beyond 16 bits the argument is clamped, so 70000 reaches everyone.
      {"70000", 32767, "32767 days left WARNING: < 32767 days!\n"},
      {"5x", 5, "5 days left WARNING: < 5 days!\n"},
  };
  for (const auto& c : cases) {
    Board b;
    b.database(hostwriter::allusers({user("SOMEONE", c.days)}, 0));
    ASSERT_EQ(b.run({c.arg}), 0);
    // A negative n still selects the heading for all users, even though no user follows it.
    EXPECT_TRUE(b.sys.con.stdout_text.starts_with(kAllHeading)) << c.arg;
    if (c.tail == nullptr)
      EXPECT_EQ(b.lines(), "") << c.arg << " " << c.days;
    else
      EXPECT_TRUE(b.lines().ends_with(c.tail)) << c.arg << " " << c.days << ": " << b.lines();
  }
}

// Worked through: 0 - 33668 = -33668, and adding 65536 gives 31868. In the last check 65538 keeps
// its low 16 bits, 2, and 5 - 2 = 3.
TEST(Lapsedue, SixteenBitDaysLeft) {
  // An expiry date more than 32767 days from today wraps as the host's
  // 16-bit arithmetic does: day 0 seen from 7 March 1992.
  EXPECT_EQ(lapsedue::days_left(0, k7Mar1992), 31868);
  EXPECT_EQ(lapsedue::days_left(k7Mar1992, k7Mar1992), 0);
  // After 6 June 2079 today's number passes 65535; its low 16 bits count.
  EXPECT_EQ(lapsedue::days_left(5, 65536 + 2), 3);
}

// The size of a user record depends on the count in MAKEWILD.DAT, so the board and the database
// must be given the same one. Several users are needed: with a wrong size, the later records would
// be read from the wrong place.
TEST(Lapsedue, RecordSizeFromCount) {
  for (std::uint16_t count : {std::uint16_t{0}, std::uint16_t{200}, std::uint16_t{65535}}) {
    Board b(count);
    b.database(hostwriter::allusers({no_expiry(), user("FIRST", -1), user("SECOND", -2)}, count));
    ASSERT_EQ(b.run(), 0);
    EXPECT_EQ(b.lines(),
              "  2                     FIRST  03/06/92     -1 days (expired)\n"
              "  3                    SECOND  03/05/92     -2 days (expired)\n")
        << count;
  }
}

TEST(Lapsedue, NamesOfAnyLength) {
  Board b;
  Buffer db = hostwriter::allusers({user("", -1), user("", -1), user("", -1)}, 0);
  const std::string longname(127, 'N');
  // With a count of 0 a record is 870 bytes and the header takes the first one, so user 1 starts
  // at 870, with the name's length byte 4 bytes in. 127 is the longest length a signed byte can
  // hold; such a name is printed whole and pushes the columns after it to the right.
  hostwriter::put_pascal(db, 870 + 4, 800, longname);
  hostwriter::put_pascal(db, 2 * 870 + 4, 800, "X");
  db[3 * 870 + 4] = 0x80;  // negative length: empty name
  b.database(db);
  ASSERT_EQ(b.run(), 0);
  EXPECT_EQ(b.lines(), "  1 " + longname + "  03/06/92     -1 days (expired)\n" +
                           "  2                         X  03/06/92     -1 days (expired)\n" +
                           "  3                            03/06/92     -1 days (expired)\n");
}

// 32770 is past the largest signed 16-bit number, so a 16-bit counter would print it as negative.
// The number also outgrows its three columns without being cut.
TEST(Lapsedue, CountsPastSixteenBits) {
  Board b;
  std::vector<UserEntry> users(32770, no_expiry());
  users.back() = user("LAST", 0);
  b.database(hostwriter::allusers(users, 0));
  ASSERT_EQ(b.run(), 0);
  EXPECT_EQ(b.lines(), "32770                      LAST  03/07/92      0 days (expired)\n");
}

TEST(Lapsedue, DamagedDatabase) {
  {
    Board b;  // empty file, and a file holding only its header
    b.database({});
    ASSERT_EQ(b.run({"30"}), 0);
    EXPECT_EQ(b.sys.con.stdout_text, kAllHeading);
    // Clears the text of the first run, since the next check compares all of standard output.
    b.sys.con = {};
    b.database(hostwriter::allusers({}, 0));
    ASSERT_EQ(b.run({"30"}), 0);
    EXPECT_EQ(b.sys.con.stdout_text, kAllHeading);
  }
  {
    Board b;  // a last record shorter than a record is dropped
    Buffer db = hostwriter::allusers({user("WHOLE", -1), user("CUT", -1)}, 0);
    db.resize(db.size() - 1);
    b.database(db);
    ASSERT_EQ(b.run(), 0);
    EXPECT_EQ(b.lines(), "  1                     WHOLE  03/06/92     -1 days (expired)\n");
  }
}

TEST(Lapsedue, MissingOrDamagedHostFiles) {
  const std::string kNoMakewild = "\a\n\n\nCannot open MAKEWILD.DAT!\nRun from WC Home Node.";
  {
    Board b;
    std::remove((b.dir / "makewild.dat").c_str());
    EXPECT_EQ(b.run({"30"}), 1);
    EXPECT_EQ(b.sys.con.stderr_text, kNoMakewild);
    EXPECT_EQ(b.sys.con.stdout_text, "");
    // The program gives up before it clears the screen or prints the banner, so the message is all
    // the user sees.
    EXPECT_EQ(b.sys.con.clears, 0);
  }
  {
    Board b;  // the user database missing, then a directory in its place
    // In the first round the file is missing, because Board makes only the folder. The mkdir at
    // the end of that round puts a directory there for the second, which has to fail in the same
    // way.
    for (int round = 0; round < 2; ++round) {
      b.sys.con = {};
      EXPECT_EQ(b.run({"30"}), 1);
      // By now the banner and heading are already out, and the message shows the path in its DOS
      // form as MAKEWILD.DAT gives it.
      EXPECT_EQ(b.sys.con.stderr_text, kBanner + "\n\n\n\aMakewild error. Cannot open USERS\\ALLUSERS.DAT");
      EXPECT_EQ(b.sys.con.stdout_text, kAllHeading);
      b.dir.mkdir("users/allusers.dat");
    }
  }
  struct Damage {
    std::size_t size;
    int poke_at;  // -1: none
    hostdata::FieldError error;
    std::size_t offset;
  };
  // At 168 bytes the directory at 163 is cut: its 6 characters need bytes 164 to 169. At 804 bytes
  // only the first half of the 16-bit count at 803 is left.
  for (const Damage& d : {Damage{6000, 163, hostdata::FieldError::damaged, 163},
                          Damage{168, -1, hostdata::FieldError::too_short, 163},
                          Damage{804, -1, hostdata::FieldError::too_short, 803}}) {
    Board b;
    Buffer mw = hostwriter::makewild({.userdb_dir = "USERS\\"});
    if (d.poke_at >= 0) mw[static_cast<std::size_t>(d.poke_at)] = 0x80;
    mw.resize(d.size);
    hostwriter::write_file(b.dir / "makewild.dat", mw);
    // The database is good, so the failure can only come from MAKEWILD.DAT.
    b.database(hostwriter::allusers({user("X", -1)}, 0));
    EXPECT_EQ(b.run(), 1);
    EXPECT_EQ(b.sys.con.stderr_text, hostdata::field_error_message(d.error, d.offset)) << d.size;
    EXPECT_EQ(b.sys.con.stdout_text, "");
  }
}

TEST(Lapsedue, EndToEnd) {
  const std::string bin = testsupport::build_path("lapsedue/lapsedue");
  ASSERT_EQ(access(bin.c_str(), X_OK), 0) << bin;
  Board b;
  b.database(hostwriter::allusers({hostwriter::UserEntry{"OLD TIMER", 0}}, 0));
  // The program looks for its host files in the current directory, hence the cd; the two output
  // files land there as well.
  const std::string cmd = "cd '" + b.dir.path() + "' && '" + bin + "' 30 >report.txt 2>err.txt";
  const int status = std::system(cmd.c_str());
  // system() returns a wait status, and WEXITSTATUS means something only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string report = testsupport::slurp(b.dir / "report.txt");
  EXPECT_TRUE(report.starts_with("Today is  ")) << report;
  // The match stops after the expiry date, because the days left depend on the day the test is
  // run.
  EXPECT_NE(report.find(" -- ALL USERS WITH MEMO DATES\n\n  1                  OLD TIMER  01/01/00  "),
            std::string::npos)
      << report;
  EXPECT_EQ(testsupport::slurp(b.dir / "err.txt"), kBanner);
}
