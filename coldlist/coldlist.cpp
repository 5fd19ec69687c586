#include "coldlist/coldlist.h"

#include <algorithm>
#include <climits>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <optional>

#include "hostdata/catalogue.h"
#include "hostdata/makewild.h"
#include "hostdata/pascal.h"
#include "hostdata/wcdate.h"
#include "platform/files/hostfile.h"

namespace coldlist {

namespace {
constexpr const char* kNoMakewild = "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node.";
constexpr const char* kNoDatabase = "\a\n\n\rCannot open %s -- check MakeWild!.";
constexpr const char* kHeader =
    "\n\nFILE NAME     area    uploaded by         days ago   times d/l\n\n";
}  // namespace

std::int32_t parse_threshold(const std::string& arg) {
  // strtol saturates at the ends of a long; a long is wider than 32 bits
  // here, so clamp once more.
  const long v = std::strtol(arg.c_str(), nullptr, 10);
  return static_cast<std::int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

bool Coldlist::selected() const {
  return std::int32_t{record.lNumAccess} <= test || record.lSize == 0;
}

namespace {
// "%-*s": the text, then blanks up to `width`.
void put_left(std::string& out, std::string_view text, std::size_t width) {
  out += text;
  if (text.size() < width) out.append(width - text.size(), ' ');
}
// "%*ld": blanks up to `width`, then the number.
void put_right(std::string& out, long v, std::size_t width) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  const auto n = static_cast<std::size_t>(res.ptr - buf);
  if (n < width) out.append(width - n, ' ');
  out.append(buf, n);
}
}  // namespace

void Coldlist::print_line() {
  // "%-12s   %4d  %-25s" "%4ld days  %2ld " and the marker, formatted by
  // hand into lines that go out some 64 KB at a time: the report can run to
  // hundreds of thousands of lines.
  std::string& line = line_;
  put_left(line, tempname, 12);
  line += "   ";
  put_right(line, record.cFileArea, 4);
  line += "  ";
  put_left(line, tempupby, 25);
  put_right(line, daysold, 4);
  line += " days  ";
  put_right(line, record.lNumAccess, 2);
  line += record.lSize == 0 ? " ZERO BYTES!\n" : " \n";
  if (line.size() >= (std::size_t{1} << 16)) flush_lines();
}

void Coldlist::flush_lines() {
  sys_.console.out(line_);
  line_.clear();
}

int Coldlist::run(const std::vector<std::string>& args) {
  auto& con = sys_.console;
  test = 0;
  x = 0;
  y = 0;
  con.clear_screen();
  if (args.size() == 1) test = parse_threshold(args[0]);

  con.out("\nTo check for downloads higher than 0, usage is:");
  con.out("\n\r      COLDLIST n");
  con.out("  (finds all files d/l'd n times or less)");
  con.out("\n\n\rFiles with '0' byte length in WC database will also be shown.\n");

  today = sys_.clock.local(sys_.clock.now());
  thisday = hostdata::ymd2wcdate(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);

  const auto dbpath =
      hostdata::database_path(sys_.paths, hostdata::makewild::kFileDbDir, "ALLFILES.DAT", kNoMakewild);
  if (!dbpath.path) {
    con.out(dbpath.error);
    return 1;
  }
  filespecpath = *dbpath.path;

  auto db = platform::open_host(sys_.paths, filespecpath);
  if (!db) {
    con.printf(kNoDatabase, filespecpath.c_str());
    return 0;
  }

  con.printf("\nCOLDLIST  Today is: %d/%d/%d", today.tm_mon + 1, today.tm_mday, today.tm_year + 1900);
  con.out(kHeader);

  hostdata::CatalogueScan scan(*db);
  hostdata::Bytes block;
  std::uint64_t block_no = 0;
  while (scan.next(block, block_no)) {
    // Only the fields the report uses are decoded.
    using hostdata::FileRecord;
    const hostdata::ByteReader r(block);
    tempname = hostdata::strpas2view(r.field(FileRecord::kFileName, FileRecord::kFileNameWidth));
    tempupby = hostdata::strpas2view(r.field(FileRecord::kUploadedBy, FileRecord::kUploadedByWidth));
    record.lSize = r.i32(FileRecord::kSizeField);
    record.iLastDate = r.u16(FileRecord::kLastDate);
    record.lNumAccess = r.u16(FileRecord::kNumAccess);
    record.cFileArea = r.u16(FileRecord::kFileArea);
    ++x;
    if (!selected()) continue;
    if (tempupby.size() < 2) tempupby = "unknown";
    ++y;
    daysold = thisday - std::int32_t{record.iLastDate};
    print_line();
  }
  flush_lines();
  con.printf("\nfound %lld out of %lld total files in ALLFILES.DAT.", static_cast<long long>(y),
             static_cast<long long>(x));
  db->close();
  return 0;
}

}  // namespace coldlist
