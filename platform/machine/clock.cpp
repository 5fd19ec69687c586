/*
 * Supplies wall time, monotonic milliseconds and pauses from the system, and the calendar
 * arithmetic of the test clock, which works in UTC throughout.
 */
#include "platform/machine/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

std::tm Clock::local(std::int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm out{};
  localtime_r(&tt, &out);
  return out;
}

std::int64_t SystemClock::now() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t SystemClock::now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

void SystemClock::sleep(int seconds) { sleep_ms(seconds * 1000); }

void SystemClock::sleep_ms(int ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep puts the time left back into ts, so a signal resumes the remainder instead of
  // starting the pause over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::tm FakeClock::local(std::int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm out{};
  gmtime_r(&tt, &out);
  return out;
}

void FakeClock::set_date(int year, int month, int day, int hour, int min, int sec) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0: March 1994 is 94 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  set(static_cast<std::int64_t>(timegm(&tm)));
}

}  // namespace platform
