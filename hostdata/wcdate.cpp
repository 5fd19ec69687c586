#include "hostdata/wcdate.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace hostdata {

CalendarDate wcdate2ymd(std::int32_t days) {
  // The Julian-day-to-calendar half of ACM Algorithm 199, shifted so that
  // day 0 is 1 January 1900, with truncating division. The working values
  // are 64-bit: 4 * jj leaves 32 bits for days beyond about 536 million, and
  // every day number that fits in 32 bits gets the same text it would get
  // in 32-bit arithmetic.
  std::int64_t jj = std::int64_t{days} + 693902;
  std::int64_t jy = (4 * jj - 1) / 146097;
  jj = 4 * jj - 1 - 146097 * jy;
  std::int64_t jd = jj / 4;
  jj = (4 * jd + 3) / 1461;
  jd = 4 * jd + 3 - 1461 * jj;
  jd = (jd + 4) / 4;
  std::int64_t jm = (5 * jd - 3) / 153;
  jd = 5 * jd - 3 - 153 * jm;
  jd = (jd + 5) / 5;
  jy = 100 * jy + jj;
  if (jm < 10) {
    jm = jm + 3;
  } else {
    jm = jm - 9;
    jy = jy + 1;
  }
  return CalendarDate{jy, jm, jd};
}

std::string wcdate2str(std::int32_t days) {
  const CalendarDate d = wcdate2ymd(days);
  char retstr[40];
  std::snprintf(retstr, sizeof retstr, "%02ld/%02ld/%02ld", static_cast<long>(d.month),
                static_cast<long>(d.day), static_cast<long>(d.year - 1900));
  return retstr;
}

std::string wcdate2iso(std::int32_t days) {
  const CalendarDate d = wcdate2ymd(days);
  char text[48];
  std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", static_cast<long>(d.year),
                static_cast<long>(d.month), static_cast<long>(d.day));
  return text;
}

std::int32_t ymd2wcdate(std::int32_t year, std::int32_t month, std::int32_t day) {
  // The calendar-to-Julian-day half of the same algorithm. Computed in 64
  // bits so that no input overflows; a result beyond the 32-bit range (only
  // for years beyond about 5.8 million, or absurd months and days) is held
  // at the nearest 32-bit limit.
  std::int64_t m = month, y = year, d = day;
  if (m > 2) {
    m = m - 3;
  } else {
    m = m + 9;
    y = y - 1;
  }
  const std::int64_t c = y / 100;
  const std::int64_t ya = y - 100 * c;
  const std::int64_t j = (146097 * c) / 4 + (1461 * ya) / 4 + (153 * m + 2) / 5 + d + 1721119;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(j - 2415021, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

}  // namespace hostdata
