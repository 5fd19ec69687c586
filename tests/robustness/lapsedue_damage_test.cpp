// LAPSEDUE on damaged host files: one row a case, each with its report or its
// message on the error stream, and its exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "hostdata/makewild.h"
#include "lapsedue/lapsedue.h"
#include "tests/robustness/home.h"

using robust::Buffer;
using robust::fill;
using robust::poke;

namespace {

// Goes to the error stream once MAKEWILD.DAT has been read, even when the user database then fails
// to open; the rows hold it in `more`, apart from the report.
const std::string kBanner =
    "LAPSEDUE\nUsage: lapsedue [n]\n\nn is the number of days you want to compare for expiration."
    "\nIF n is included, the list will show ALL users with\nexpire dates in their records and will "
    "flag those whose\nexpiration date is n days or less from today.\n"
    "\nIf n is not included, the list will show only EXPIRED user dates.\n\n";
const std::string kHeading = "Today is  03/07/92 -- EXPIRED DATES ONLY\n\n";
const std::string kNoMakewild = "\a\n\n\nCannot open MAKEWILD.DAT!\nRun from WC Home Node.";
const std::string kNoDatabase = "\n\n\n\aMakewild error. Cannot open USERS\\ALLUSERS.DAT";

// One day before the clock's 7 March 1992, which is why line() defaults to 03/06/92 and -1 days.
constexpr std::uint16_t k6Mar1992 = 33667;

// The width 25 is a minimum: an empty name prints as 25 spaces, and one of 127 characters prints
// whole.
std::string line(int num, const std::string& name, const char* date = "03/06/92", int days = -1) {
  return platform::strprintf("%3d %25s  %s  %5d days (expired)\n", num, name.c_str(), date, days);
}

// A row's edit changes these members first; write() then puts them on disk, so a change made in
// `after` must go to the files through h.
struct Board {
  robust::Home h;
  std::uint16_t count = 0;
  Buffer mw = hostwriter::makewild({.userdb_dir = "USERS\\"});
  std::vector<hostwriter::UserEntry> users = {{"ONE", k6Mar1992}, {"TWO", k6Mar1992}};
  Buffer db;
  // Set once db is built. A flag is needed because an empty db is also a wanted state, in the row
  // that clears the file.
  bool db_set = false;
  std::string dbrel = "users/ALLUSERS.DAT";

  // With count 0 a record has 870 bytes; with 65535 it has 870 + 262140 = 263010.
  std::size_t recsize() const { return 870 + 4 * std::size_t{count}; }
  // The database as it will be written, for editing in place.
  Buffer& database() {
    // The first call fixes the users and the record size; a later change of count reaches only
    // recsize() and MAKEWILD.DAT.
    if (!db_set) db = hostwriter::allusers(users, count);
    db_set = true;
    return db;
  }
  void write() {
    if (mw.size() >= 805) hostwriter::put_u16(mw, 803, count);  // a cut file stays cut
    h.put("MAKEWILD.DAT", mw);
    h.put(dbrel, database());
  }
};

const std::string kBoth = line(1, "ONE") + line(2, "TWO");

}  // namespace

TEST(LapsedueDamage, EachCaseHasItsDefinedOutcome) {
  using Row = robust::Case<Board>;
  // each_case calls both functions unchecked, and an empty std::function would throw, so a row
  // with nothing to do passes this.
  const auto none = [](Board&) {};
  const std::string report = kHeading;  // standard output of every report, before its lines
  const std::vector<Row> rows = {
      {"intact", none, none, 0, report + kBoth, kBanner},
      {"empty ALLUSERS.DAT", [](Board& b) { b.database().clear(); }, none, 0, report, kBanner},
      {"ALLUSERS.DAT cut inside its header", [](Board& b) { b.database().resize(100); }, none, 0, report,
       kBanner},
      {"last record one byte short", [](Board& b) { b.database().pop_back(); }, none, 0,
       report + line(1, "ONE"), kBanner},
      {"ALLUSERS.DAT not a whole number of records",
       [](Board& b) { b.database().resize(b.database().size() + b.recsize() - 1, 0x41); }, none, 0,
       report + kBoth, kBanner},
      {"C = 65535: records of 263010 bytes", [](Board& b) { b.count = 65535; }, none, 0, report + kBoth,
       kBanner},
      {"C = 65535 and a file shorter than two records",
       [](Board& b) {
         // Set before database() so that the file is built with long records. The cut leaves the
         // 263010-byte header and 1000 bytes of the first user, who is not reported.
         b.count = 65535;
         b.database().resize(b.recsize() + 1000);
       },
       none, 0, report, kBanner},
      {"C = 65535 read against records of 870 bytes",
       [](Board& b) {
         b.database();     // written with C = 0 ...
         b.count = 65535;  // ... and read with C = 65535: the file holds the header alone
       },
       none, 0, report, kBanner},
      {"length bytes 0x80 and 0xFF",
       [](Board& b) {
         // Record 0 is the header, so user 1 starts at recsize(), and byte 4 of a record is the
         // length of the name. Both lengths give an empty name, yet the users stay in the report.
         poke(b.database(), b.recsize() + 4, 0x80);
         poke(b.database(), 2 * b.recsize() + 4, 0xFF);
       },
       none, 0, report + line(1, "") + line(2, ""), kBanner},
      {"length byte 0x7F: the name runs to 127 characters",
       [](Board& b) {
         poke(b.database(), b.recsize() + 4, 0x7F);
         fill(b.database(), b.recsize() + 5, 127, 'N');
       },
       none, 0, report + line(1, std::string(127, 'N')) + line(2, "TWO"), kBanner},
      {"8-bit names, byte for byte",
       [](Board& b) {
         // A hex escape takes every hex digit after it, so the letter behind each one here must
         // lie outside A to F.
         b.users = {{"J\xD6RG M\xDCLLER", k6Mar1992}, {"\xC5SA", k6Mar1992}};
       },
       none, 0, report + line(1, "J\xD6RG M\xDCLLER") + line(2, "\xC5SA"), kBanner},
      {"user database in a directory with an 8-bit name",
       [](Board& b) {
         // The directory differs from the one on disk only in the case of its ASCII letters; byte
         // 0xC9 is the same in both.
         b.mw = hostwriter::makewild({.userdb_dir = "US\xC9RS\\"});
         b.dbrel = "us\xC9rs/allusers.dat";
       },
       none, 0, report + kBoth, kBanner},
      // MAKEWILD.DAT: nothing on standard output, the screen left alone
      {"empty MAKEWILD.DAT", [](Board& b) { b.mw.clear(); }, none, 1, "",
       hostdata::field_error_message(hostdata::FieldError::too_short, 163)},
      {"MAKEWILD.DAT ends inside the directory", [](Board& b) { b.mw.resize(166); }, none, 1, "",
       hostdata::field_error_message(hostdata::FieldError::too_short, 163)},
      {"MAKEWILD.DAT ends inside the count", [](Board& b) { b.mw.resize(804); }, none, 1, "",
       hostdata::field_error_message(hostdata::FieldError::too_short, 803)},
      {"directory length byte 0x80", [](Board& b) { poke(b.mw, 163, 0x80); }, none, 1, "",
       hostdata::field_error_message(hostdata::FieldError::damaged, 163)},
      {"MAKEWILD.DAT is a dangling link", none, [](Board& b) { b.h.dangle("MAKEWILD.DAT"); }, 1, "",
       kNoMakewild},
      {"MAKEWILD.DAT is a directory", none, [](Board& b) { b.h.directory("MAKEWILD.DAT"); }, 1, "",
       kNoMakewild},
      // the user database cannot be opened
      {"ALLUSERS.DAT is a dangling link", none, [](Board& b) { b.h.dangle("users/ALLUSERS.DAT"); }, 1, report,
       kBanner + kNoDatabase},
      {"ALLUSERS.DAT is a pipe", none, [](Board& b) { b.h.pipe("users/ALLUSERS.DAT"); }, 1, report,
       kBanner + kNoDatabase},
      {"ALLUSERS.DAT cannot be read", none,
       [](Board& b) { ASSERT_EQ(chmod((b.h / "users/ALLUSERS.DAT").c_str(), 0), 0); }, 1, report,
       kBanner + kNoDatabase, true},
  };
  // Runs without arguments, which gives the EXPIRED-only heading; each_case has already compared
  // the exit code and standard output.
  robust::each_case(
      rows, [](platform::System& sys) { return lapsedue::Lapsedue(sys).run({}); },
      [](const Board&, const Row& row, const robust::Ran& r) { EXPECT_EQ(r.err, row.more); });
}
