// LAPSEDUE: the membership expiry report.
//
// Reads the user records of ALLUSERS.DAT and lists the users whose expiry
// date has come (no argument), or every user with an expiry date, flagging
// those due within n days (a positive n). The title, the usage text and the
// failure messages go to the error stream; the report itself to standard
// output, so that redirecting standard output captures the report alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/system.h"

namespace lapsedue {

// Field offsets of a user record.
inline constexpr std::size_t kUserName = 4;    // Pascal string
inline constexpr std::size_t kExpiry = 804;    // u16 day number
inline constexpr std::uint16_t kNoExpiry = 0xFFFF;
// A user record is kBaseSize + 4 x the count at MAKEWILD.DAT offset 803.
inline constexpr std::size_t kBaseSize = 870;

// The days argument by the C library's decimal conversion (leading white
// space, optional sign, digits up to the first other character; no digits
// give 0), held in signed 16 bits: a value beyond that range is clamped to
// its nearest end (70000 means 32767) instead of wrapping.
std::int16_t parse_days(const std::string& arg);

// Days from `today` (a day number, of which only the low 16 bits count) to
// `expiry`, as the host's signed 16-bit arithmetic gives them.
std::int16_t days_left(std::uint16_t expiry, std::int32_t today);

class Lapsedue {
 public:
  explicit Lapsedue(platform::System& sys) : sys_(sys) {}

  // The whole report; the exit code.
  int run(const std::vector<std::string>& args);

  std::int16_t n = 0;                 // threshold in days
  std::string userpath;               // DOS path of ALLUSERS.DAT
  std::uint16_t count = 0;            // MAKEWILD.DAT offset 803
  std::size_t recsize = 0;            // bytes per user record
  std::vector<std::uint8_t> record;   // the records being looked at: as many as fit a read
  std::string username;               // its user name as text
  std::string datestr;                // today's date text, then each expiry date
  std::int32_t today = 0;             // today's day number
  // User records read. Wider than the host's 16 bits: numbers past 32767
  // are shown as they are instead of wrapping.
  std::int64_t counter = 0;
  std::int16_t daysleft = 0;

 private:
  // Appends the line of the user just decoded, if it has one, to `out`.
  void print_user(std::string& out);
  // The date text of day number `d`, made once per day number.
  std::string_view date_text(std::uint16_t d);

  std::vector<std::string> dates_;  // by day number; empty: not made yet

  platform::System& sys_;
};

}  // namespace lapsedue
