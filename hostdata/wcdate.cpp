#include "hostdata/wcdate.h"

#include <cstdio>

namespace hostdata {

std::string wcdate2str(std::int32_t days) {
  // The Julian-day-to-calendar half of ACM Algorithm 199, shifted so that
  // day 0 is 1 January 1900. All arithmetic is signed 32-bit and truncating.
  std::int32_t jj = days + 693902;
  std::int32_t jy = (4 * jj - 1) / 146097;
  jj = 4 * jj - 1 - 146097 * jy;
  std::int32_t jd = jj / 4;
  jj = (4 * jd + 3) / 1461;
  jd = 4 * jd + 3 - 1461 * jj;
  jd = (jd + 4) / 4;
  std::int32_t jm = (5 * jd - 3) / 153;
  jd = 5 * jd - 3 - 153 * jm;
  jd = (jd + 5) / 5;
  jy = 100 * jy + jj;
  if (jm < 10) {
    jm = jm + 3;
  } else {
    jm = jm - 9;
    jy = jy + 1;
  }
  char retstr[40];
  std::snprintf(retstr, sizeof retstr, "%02ld/%02ld/%02ld", static_cast<long>(jm),
                static_cast<long>(jd), static_cast<long>(jy - 1900));
  return retstr;
}

std::int32_t ymd2wcdate(std::int32_t year, std::int32_t month, std::int32_t day) {
  std::int32_t m = month, y = year, d = day;
  if (m > 2) {
    m = m - 3;
  } else {
    m = m + 9;
    y = y - 1;
  }
  const std::int32_t c = y / 100;
  const std::int32_t ya = y - 100 * c;
  const std::int32_t j = (146097 * c) / 4 + (1461 * ya) / 4 + (153 * m + 2) / 5 + d + 1721119;
  return j - 2415021;
}

}  // namespace hostdata
