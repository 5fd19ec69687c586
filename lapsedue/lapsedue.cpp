#include "lapsedue/lapsedue.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "hostdata/bytes.h"
#include "hostdata/makewild.h"
#include "hostdata/pascal.h"
#include "hostdata/wcdate.h"
#include "platform/hostfile.h"

namespace lapsedue {

namespace {
constexpr const char* kNoMakewild = "\a\n\n\nCannot open MAKEWILD.DAT!\nRun from WC Home Node.";
constexpr const char* kNoDatabase = "\n\n\n\aMakewild error. Cannot open %s";
}  // namespace

std::int16_t parse_days(const std::string& arg) {
  const long v = std::strtol(arg.c_str(), nullptr, 10);
  return static_cast<std::int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
}

std::int16_t days_left(std::uint16_t expiry, std::int32_t today) {
  const auto low = static_cast<std::uint16_t>(static_cast<std::uint32_t>(today) & 0xFFFFu);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(expiry - low));
}

void Lapsedue::print_user() {
  auto& con = sys_.console;
  const long long num = counter;
  if (n > 0) {
    con.printf("%3lld  %25s  %s  %5d", num, username.c_str(), datestr.c_str(), int{daysleft});
    con.out(daysleft > 0 ? " days left" : " days (expired)");
    if (daysleft >= 0 && daysleft <= n) con.printf(" WARNING: < %d days!", int{n});
    con.out("\n");
  } else if (n == 0 && daysleft <= 0) {
    con.printf("%3lld %25s  %s  %5d", num, username.c_str(), datestr.c_str(), int{daysleft});
    con.out(" days (expired)\n");
  }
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
  userpath = dir.value + "ALLUSERS.DAT";
  count = cnt.value;
  recsize = kBaseSize + 4 * std::size_t{count};

  con.clear_screen();
  con.err("LAPSEDUE\n");
  con.err("Usage: lapsedue [n]\n");
  con.err("\nn is the number of days you want to compare for expiration.");
  con.err(
      "\nIF n is included, the list will show ALL users with\nexpire dates in their records and will "
      "flag those whose\nexpiration date is n days or less from today.\n");
  con.err("\nIf n is not included, the list will show only EXPIRED user dates.\n\n");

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

  record.assign(recsize, 0);
  db->seek(recsize);
  // A final fragment shorter than a record is dropped.
  while (db->read(record) == recsize) {
    ++counter;
    const hostdata::ByteReader r(record);
    const std::uint16_t expiry = r.u16(kExpiry);
    if (expiry == kNoExpiry) continue;
    // The name's field runs up to the expiry date, so its length byte (at
    // most 127) never reaches beyond the field.
    username = hostdata::pas2c(r.field(kUserName, kExpiry - kUserName));
    daysleft = days_left(expiry, today);
    datestr = hostdata::wcdate2str(std::int32_t{expiry});
    print_user();
  }
  db->close();
  return 0;
}

}  // namespace lapsedue
