// Day numbers: days since 1 January 1900, and their date text.
#pragma once

#include <cstdint>
#include <string>

namespace hostdata {

// The date text of day number `days`: "%02ld/%02ld/%02ld" of month, day and
// year - 1900 (01/01/100 for 1 January 2000).
std::string wcdate2str(std::int32_t days);

// The calendar date of day number `days`, as wcdate2str computes it.
struct CalendarDate {
  std::int64_t year, month, day;
};
CalendarDate wcdate2ymd(std::int32_t days);

// The same date as "YYYY-MM-DD" (ISO 8601; years before 1000 or after 9999
// with as many digits as they take).
std::string wcdate2iso(std::int32_t days);

// The day number of a calendar date (full year, month 1-12, day 1-31).
std::int32_t ymd2wcdate(std::int32_t year, std::int32_t month, std::int32_t day);

}  // namespace hostdata
