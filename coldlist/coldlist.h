// COLDLIST: the low-download and empty-file report.
//
// One pass over ALLFILES.DAT: every file downloaded no more than `test`
// times, and every file of zero length whatever its count, gets one line;
// a totals line closes the report. Everything goes to standard output.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "hostdata/records.h"
#include "platform/files/system.h"

namespace coldlist {

// The threshold argument by the C library's decimal conversion to a long
// (leading white space, optional sign, digits up to the first other
// character; no digits give 0), held in signed 32 bits: a value beyond that
// range is clamped to its nearest end instead of wrapping.
std::int32_t parse_threshold(const std::string& arg);

class Coldlist {
 public:
  explicit Coldlist(platform::System& sys) : sys_(sys) {}

  // The whole report; the exit code.
  int run(const std::vector<std::string>& args);

  std::int32_t test = 0;         // download threshold
  std::tm today{};               // today's calendar date
  std::int32_t thisday = 0;      // today's day number
  std::string filespecpath;      // DOS path of ALLFILES.DAT
  hostdata::FileRecord record;   // the fields of the file record being looked at
  std::string tempname;          // its file name as text
  std::string tempupby;          // its uploader as text
  std::int32_t daysold = 0;      // days since its iLastDate
  // Records read and files listed. Wider than the host's 16 bits: a large
  // catalogue is counted exactly instead of wrapping.
  std::int64_t x = 0;
  std::int64_t y = 0;

 private:
  std::string line_;  // lines not yet written
  void flush_lines();
  // Whether the record in `record` is listed.
  bool selected() const;
  void print_line();

  platform::System& sys_;
};

}  // namespace coldlist
