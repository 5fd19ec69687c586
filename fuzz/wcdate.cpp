// Day numbers and date texts over arbitrary 32-bit values.
//
// From 1 January of year 1 on (day -693595) every day number's text names a
// real calendar date, and that date converts back to the same number; every
// real calendar date converts to a day number whose text is that date.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/support.h"
#include "hostdata/wcdate.h"

using namespace hostdata;

namespace {

constexpr std::int32_t kYearOne = -693595;  // day number of 1 January, year 1

std::int32_t take(const std::uint8_t*& data, std::size_t& size) {
  std::uint32_t v = 0;
  const std::size_t n = size < 4 ? size : 4;
  std::memcpy(&v, data, n);
  data += n;
  size -= n;
  return static_cast<std::int32_t>(v);
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int month_days(std::int64_t y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::int32_t a = take(data, size);
  const std::int32_t b = take(data, size);
  const std::int32_t c = take(data, size);

  const std::string text = wcdate2str(a);
  FUZZ_CHECK(!text.empty() && text.size() < 40);
  if (a >= kYearOne) {
    long m = 0, d = 0, y = 0;
    FUZZ_CHECK(std::sscanf(text.c_str(), "%ld/%ld/%ld", &m, &d, &y) == 3);
    FUZZ_CHECK(m >= 1 && m <= 12);
    FUZZ_CHECK(d >= 1 && d <= month_days(y + 1900, static_cast<int>(m)));
    FUZZ_CHECK(ymd2wcdate(static_cast<std::int32_t>(y + 1900), static_cast<std::int32_t>(m),
                          static_cast<std::int32_t>(d)) == a);
  }

  // Any three values convert without fault; a real date converts both ways.
  const std::int32_t days = ymd2wcdate(a, b, c);
  const int month = static_cast<int>(static_cast<std::uint32_t>(b) % 12) + 1;
  const std::int64_t year = 1 + static_cast<std::int64_t>(static_cast<std::uint32_t>(a) % 5000000);
  const int day = static_cast<int>(static_cast<std::uint32_t>(c) % 31) + 1;
  if (day <= month_days(year, month)) {
    const std::int32_t n = ymd2wcdate(static_cast<std::int32_t>(year), month, day);
    char want[40];
    std::snprintf(want, sizeof want, "%02d/%02d/%02ld", month, day, static_cast<long>(year - 1900));
    FUZZ_CHECK(wcdate2str(n) == want);
  }
  (void)days;
  return 0;
}
