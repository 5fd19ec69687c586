// The system clock: local date and time, seconds since the epoch, pauses.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the epoch.
  virtual std::int64_t now() = 0;
  // Milliseconds, for timing short waits: only differences mean anything.
  virtual std::int64_t now_ms() { return now() * 1000; }
  // The local broken-down time of `t`.
  virtual std::tm local(std::int64_t t);
  // Pauses whole seconds, or milliseconds.
  virtual void sleep(int seconds) = 0;
  virtual void sleep_ms(int ms) = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now() override;
  std::int64_t now_ms() override;  // the monotonic clock
  void sleep(int seconds) override;
  void sleep_ms(int ms) override;
};

// A clock that moves only when told or when slept on, for tests.
// local() reads the time as UTC, so tests do not depend on the time zone.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t start = 700000000) : ms_(start * 1000) {}
  std::int64_t now() override { return ms_ / 1000; }
  std::tm local(std::int64_t t) override;
  void sleep(int seconds) override { ms_ += std::int64_t{seconds} * 1000; }
  void sleep_ms(int ms) override { ms_ += ms; }
  void advance(std::int64_t seconds) { ms_ += seconds * 1000; }
  void set(std::int64_t t) { ms_ = t * 1000; }
  std::int64_t now_ms() override { return ms_; }
  // Sets the clock to a calendar date and time (UTC).
  void set_date(int year, int month, int day, int hour = 12, int min = 0, int sec = 0);

 private:
  std::int64_t ms_;
};

}  // namespace platform
