/*
 * Builds the expiry report in one pass over the user database. run() takes the directory and the
 * record size from the configuration, prints the heading, then reads records in large blocks and
 * decodes each into members that print_user() formats. The lines gather in a string that is
 * written out in pieces. Order matters: n must be set before the heading and the lines that depend
 * on it, and today before days_left() is called.
 */
#include "lapsedue/lapsedue.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "hostdata/bytes.h"
#include "hostdata/makewild.h"
#include "hostdata/pascal.h"
#include "hostdata/wcdate.h"
#include "platform/files/hostfile.h"

namespace lapsedue {

namespace {
constexpr const char* kNoMakewild = "\a\n\n\nCannot open MAKEWILD.DAT!\nRun from WC Home Node.";
constexpr const char* kNoDatabase = "\n\n\n\aMakewild error. Cannot open %s";
}  // namespace

std::int16_t parse_days(const std::string& arg) {
  // strtol stops at the limits of long, so even an overlong number keeps its sign and clamps to
  // the right end.
  const long v = std::strtol(arg.c_str(), nullptr, 10);
  return static_cast<std::int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
}

std::int16_t days_left(std::uint16_t expiry, std::int32_t today) {
  const auto low = static_cast<std::uint16_t>(static_cast<std::uint32_t>(today) & 0xFFFFu);
  // The subtraction wraps modulo 65536 and the signed view picks the nearer direction: expiry 10
  // with today 65530 gives 16, the reverse gives -16.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(expiry - low));
}

namespace {
// "%*lld": blanks up to `width`, then the number.
void put_right(std::string& out, long long v, std::size_t width) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  const auto len = static_cast<std::size_t>(res.ptr - buf);
  if (len < width) out.append(width - len, ' ');
  out.append(buf, len);
}
// "%*s": blanks up to `width`, then the text.
void put_right(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}
}  // namespace

std::string_view Lapsedue::date_text(std::uint16_t d) {
  // Sized once to the full 16-bit range, so any d is a valid index and the views handed out stay
  // valid: the vector doesn't grow again.
  if (dates_.empty()) dates_.resize(65536);
  std::string& t = dates_[d];
  if (t.empty()) t = hostdata::wcdate2str(std::int32_t{d});
  return t;
}

void Lapsedue::print_user(std::string& out) {
  // "%3lld  %25s  %s  %5d" (one blank after the number when n is 0) and the
  // words, formatted by hand: the report can run to many thousands of lines.
  if (n < 0 || (n == 0 && daysleft > 0)) return;
  put_right(out, counter, 3);
  out += n > 0 ? "  " : " ";
  put_right(out, username, 25);
  out += "  ";
  out += datestr;
  out += "  ";
  put_right(out, daysleft, 5);
  if (n == 0) {
    out += " days (expired)\n";
    return;
  }
  out += daysleft > 0 ? " days left" : " days (expired)";
  // With n = 30, 12 days left is flagged; 45 and -3 are not.
  if (daysleft >= 0 && daysleft <= n) {
    out += " WARNING: < ";
    put_right(out, n, 0);
    out += " days!";
  }
  out += "\n";
}

int Lapsedue::run(const std::vector<std::string>& args) {
  auto& con = sys_.console;
  n = 0;
  counter = 0;

  auto mw = hostdata::Makewild::load(sys_.paths, "makewild.dat");
  if (!mw) {
    con.err(kNoMakewild);
    return 1;
  }
  auto dir = mw->directory(hostdata::makewild::kUserDbDir);
  auto cnt = mw->u16(hostdata::makewild::kUserCount);
  if (!dir.ok() || !cnt.ok()) {
    con.err(dir.ok() ? hostdata::field_error_message(cnt.error, cnt.offset)
                     : hostdata::field_error_message(dir.error, dir.offset));
    return 1;
  }
  // Joined as it stands, with no separator added, so the directory field must bring its own
  // trailing backslash.
  userpath = dir.value + "ALLUSERS.DAT";
  count = cnt.value;
  // A count of 10 makes a record 870 + 40 = 910 bytes.
  recsize = kBaseSize + 4 * std::size_t{count};

  con.clear_screen();
  con.err("LAPSEDUE\n");
  con.err("Usage: lapsedue [n]\n");
  con.err("\nn is the number of days you want to compare for expiration.");
  con.err(
      "\nIF n is included, the list will show ALL users with\nexpire dates in their records and will "
      "flag those whose\nexpiration date is n days or less from today.\n");
  con.err("\nIf n is not included, the list will show only EXPIRED user dates.\n\n");

  // With no argument, or more than one, n stays 0 and the report lists expired dates only.
  if (args.size() == 1) n = parse_days(args[0]);

  const std::tm now = sys_.clock.local(sys_.clock.now());
  today = hostdata::ymd2wcdate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
  datestr = hostdata::wcdate2str(today);
  con.printf("Today is  %s", datestr.c_str());
  con.out(n == 0 ? " -- EXPIRED DATES ONLY\n\n" : " -- ALL USERS WITH MEMO DATES\n\n");

  std::optional<platform::HostFile> db;
  if (auto linux_path = sys_.paths.resolve(userpath)) db = platform::HostFile::open(*linux_path);
  if (!db) {
    con.eprintf(kNoDatabase, userpath.c_str());
    return 1;
  }

  // Whole records, as many as fit about a megabyte, read at once; a final
  // fragment shorter than a record is dropped.
  const std::size_t per_read = std::max<std::size_t>(1, (std::size_t{1} << 20) / recsize);
  // The buffer is an exact multiple of recsize, so a full read never splits a record: at 870 bytes
  // each it holds 1205 records.
  record.assign(per_read * recsize, 0);
  std::string out;
  // Starting at recsize passes over the first record's worth of bytes, which is neither counted
  // nor listed.
  for (std::uint64_t at = recsize;;) {
    const std::size_t got = db->read_at(at, record);
    at += got;
    const std::size_t whole = got / recsize;
    for (std::size_t i = 0; i < whole; ++i) {
      // Counted before the expiry test, so the number printed is the record's place in the file
      // and users without a date leave gaps.
      ++counter;
      const hostdata::ByteReader r(hostdata::Bytes(record).subspan(i * recsize, recsize));
      const std::uint16_t expiry = r.u16(kExpiry);
      if (expiry == kNoExpiry) continue;
      // The name's field runs up to the expiry date, so its length byte (at
      // most 127) never reaches beyond the field.
      username = hostdata::strpas2view(r.field(kUserName, kExpiry - kUserName));
      daysleft = days_left(expiry, today);
      datestr = date_text(expiry);
      print_user(out);
    }
    // Text goes out once 64 KB has gathered, and the remainder with the last block, which a short
    // read marks.
    if (out.size() >= (std::size_t{1} << 16) || got < record.size()) {
      con.out(out);
      out.clear();
    }
    if (got < record.size()) break;
  }
  db->close();
  return 0;
}

}  // namespace lapsedue
