/*
 * Checks the day-number conversions, the decoding of length-prefixed strings, and the readers for
 * the catalogue, the area list and MAKEWILD.DAT. The catalogue and area tests build a file image
 * with hostwriter, save it in a temporary directory and read it back through a HostFile, so writer
 * and reader have to agree on the layout. The MAKEWILD.DAT test hands its bytes straight to the
 * reader. Damage is made by cutting, extending or overwriting a good image before it is read.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <vector>

#include "hostdata/catalogue.h"
#include "hostdata/makewild.h"
#include "hostdata/pascal.h"
#include "hostdata/wcdate.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

using namespace hostdata;
using hostwriter::Buffer;

// Day 0 is 1 January 1900 and the text carries the year less 1900, so 2000 prints as 100. Days 58
// and 59 step from 28 February to 1 March because 1900 was no leap year, while 36524 + 59 = 36583
// is 29 February 2000.
TEST(Wcdate, KnownDays) {
  const std::vector<std::pair<std::int32_t, const char*>> cases = {
      {0, "01/01/00"},     {58, "02/28/00"},    {59, "03/01/00"},   {36523, "12/31/99"},
      {36524, "01/01/100"}, {36583, "02/29/100"}, {65535, "06/06/179"}, {33237, "01/01/91"},
  };
  for (auto [days, text] : cases) EXPECT_EQ(wcdate2str(days), text) << days;
}

TEST(Wcdate, KnownDates) {
  const std::vector<std::tuple<int, int, int, std::int32_t>> cases = {
      {1900, 1, 1, 0},      {1991, 1, 1, 33237},  {2000, 1, 1, 36524}, {2000, 2, 29, 36583},
      {2079, 6, 6, 65535},  {2099, 12, 31, 73048}, {1992, 1, 15, 33616}, {1992, 3, 7, 33668},
  };
  for (auto [y, m, d, days] : cases) EXPECT_EQ(ymd2wcdate(y, m, d), days) << y << "-" << m << "-" << d;
}

// Covers the full range of an unsigned 16-bit day number. The assertions are fatal, so a broken
// conversion stops at the first bad day instead of reporting thousands.
TEST(Wcdate, EveryDayNumberRoundTrips) {
  for (std::int32_t days = 0; days <= 65535; ++days) {
    std::string t = wcdate2str(days);
    int m = 0, d = 0, y = 0;
    ASSERT_EQ(std::sscanf(t.c_str(), "%d/%d/%d", &m, &d, &y), 3) << t;
    // The longest text in this range has a three-digit year, as in "06/06/179": 9 characters.
    ASSERT_LE(t.size(), 9u);
    ASSERT_EQ(ymd2wcdate(y + 1900, m, d), days) << t;
  }
}

TEST(Wcdate, ExtremeValuesAreDefined) {
  // Beyond the days where 32-bit arithmetic would overflow (4 x jj from
  // 536,177,010 on) the text still names the right date, and converts back.
  const std::vector<std::pair<std::int32_t, const char*>> cases = {
      {536177010, "10/18/1468002"}, {INT32_MAX, "07/12/5879610"}};
  for (auto [days, text] : cases) {
    EXPECT_EQ(wcdate2str(days), text);
    int m = 0, d = 0, y = 0;
    ASSERT_EQ(std::sscanf(text, "%d/%d/%d", &m, &d, &y), 3);
    EXPECT_EQ(ymd2wcdate(y + 1900, m, d), days);
  }
  // For the lowest value only some text is required; no particular date is promised.
  EXPECT_FALSE(wcdate2str(INT32_MIN).empty());
  // Dates too far out for 32 bits are held at the limits.
  EXPECT_EQ(ymd2wcdate(INT32_MAX, INT32_MAX, INT32_MAX), INT32_MAX);
  EXPECT_EQ(ymd2wcdate(INT32_MIN, INT32_MIN, INT32_MIN), INT32_MIN);
  EXPECT_EQ(ymd2wcdate(INT32_MAX, 1, 1), INT32_MAX);
}

// The length byte is read as signed, so 0x80 and above give an empty string. Otherwise the text
// ends at the length, the end of the field or the first NUL, whichever comes first.
TEST(Pascal, LengthByteRules) {
  struct Case {
    std::vector<std::uint8_t> field;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{0, 'A', 'B'}, ""},
      {{2, 'A', 'B', 'C'}, "AB"},
      {{3, 'A', 'B', 'C'}, "ABC"},
      {{9, 'A', 'B', 'C'}, "ABC"},   // beyond the field: cut at the field
      {{0x80, 'A', 'B'}, ""},        // negative as a signed byte
      {{0xFF, 'A', 'B'}, ""},
      {{}, ""},
      {{2, 0xE9, 0x00}, "\xE9"},           // C text: it ends at the first NUL
      {{3, 'A', 0x00, 'B'}, "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(strpas2c(c.field), c.want);
  const std::uint8_t f[] = {1, 'Z'};
  EXPECT_EQ(pas2c(f), "Z");
}

namespace {
platform::HostFile open_file(const std::string& p) {
  auto f = platform::HostFile::open(p);
  EXPECT_TRUE(f.has_value()) << p;
  return std::move(*f);
}

// The file is declared before the scan that reads from it, so it outlives the scan. One record is
// reused for each call, and the list keeps copies.
std::vector<FileRecord> scan_all(const std::string& path) {
  auto f = open_file(path);
  CatalogueScan scan(f);
  std::vector<FileRecord> out;
  FileRecord r;
  while (scan.next(r)) out.push_back(r);
  return out;
}
}  // namespace

TEST(Catalogue, HeaderOnlyDeliversNothing) {
  testsupport::TempDir t;
  hostwriter::write_file(t / "ALLFILES.DAT", hostwriter::allfiles({}));
  EXPECT_TRUE(scan_all(t / "ALLFILES.DAT").empty());
}

TEST(Catalogue, FieldsAndContinuationBlocks) {
  testsupport::TempDir t;
  std::vector<hostwriter::FileEntry> e;
  // Blocks are 297 bytes, and a message takes msgbytes / 297 further blocks after its record: 600
  // bytes take 2, 65535 take 220. The sizes here sit on both sides of the multiples 297 and 594,
  // where a count that is off by one would make the scan lose its place and misread the next
  // record.
  for (int mbi : {0, 296, 297, 593, 594, 65535}) {
    const auto mb = static_cast<std::uint16_t>(mbi);
    hostwriter::FileEntry f;
    f.name = "F" + std::to_string(mb) + ".ZIP";
    // The first entry gets size -5, so the size has to be read as signed.
    f.size = -5 + mb;
    f.date = 36524;
    f.last_date = 100;
    f.uploader = "Some Body";
    f.description = "desc " + std::to_string(mb);
    f.msgbytes = mb;
    // The largest 16-bit count, which must not come back negative.
    f.downloads = 65535;
    f.area = 7;
    e.push_back(f);
  }
  hostwriter::write_file(t / "ALLFILES.DAT", hostwriter::allfiles(e));
  auto got = scan_all(t / "ALLFILES.DAT");
  // Fatal, because the loop below indexes both lists by the same number.
  ASSERT_EQ(got.size(), e.size());
  for (std::size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(got[i].szFileName, e[i].name);
    EXPECT_EQ(got[i].lSize, e[i].size);
    EXPECT_EQ(got[i].lFileDate, 36524);
    EXPECT_EQ(got[i].iLastDate, 100);
    EXPECT_EQ(got[i].szUploadedBy, "Some Body");
    EXPECT_EQ(got[i].szDescrip, e[i].description);
    EXPECT_EQ(got[i].msgbytes, e[i].msgbytes);
    EXPECT_EQ(got[i].lNumAccess, 65535);
    EXPECT_EQ(got[i].cFileArea, 7);
  }
}

TEST(Catalogue, ShortFinalBlockAndMissingContinuationsAreDropped) {
  testsupport::TempDir t;
  hostwriter::FileEntry a{.name = "A.TXT"}, b{.name = "B.TXT"};
  Buffer data = hostwriter::allfiles({a, b});
  data.resize(data.size() - 1);  // B is torn
  hostwriter::write_file(t / "X.DAT", data);
  auto got = scan_all(t / "X.DAT");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].szFileName, "A.TXT");

  hostwriter::FileEntry c{.name = "C.TXT", .msgbytes = 65535};  // 220 blocks that are not there
  data = hostwriter::allfiles({a, c});
  // Three blocks remain: the header, A and C. C's own block is whole, so it is still delivered,
  // though its message blocks are gone.
  data.resize(297 * 3);
  hostwriter::write_file(t / "Y.DAT", data);
  got = scan_all(t / "Y.DAT");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].szFileName, "C.TXT");
}

// blocks_of_last() lets a caller keep its own position and resume later on a newly opened file.
// Block 0 is the header and A takes 1 + 600 / 297 = 3 blocks from block 1, so B starts at block 1
// + 3 = 4.
TEST(Catalogue, ResumesAtABlockAfterReopen) {
  testsupport::TempDir t;
  hostwriter::FileEntry a{.name = "A", .msgbytes = 600}, b{.name = "B"};
  hostwriter::write_file(t / "ALLFILES.DAT", hostwriter::allfiles({a, b}));
  auto f = open_file(t / "ALLFILES.DAT");
  CatalogueScan scan(f);
  FileRecord r;
  ASSERT_TRUE(scan.next(r));
  EXPECT_EQ(scan.blocks_of_last(), 3u);
  auto g = open_file(t / "ALLFILES.DAT");
  CatalogueScan again(g, 1 + 3);
  ASSERT_TRUE(again.next(r));
  EXPECT_EQ(r.szFileName, "B");
  EXPECT_FALSE(again.next(r));
}

TEST(AreaList, RecordsInOrderFragmentDropped) {
  testsupport::TempDir t;
  Buffer data = hostwriter::filearea({{"One", "C:\\A\\"}, {"Two", "B\\"}, {"Three", ""}});
  // Adds 100 bytes of value 1, less than a whole record, which must not show up as a fourth area.
  data.resize(data.size() + 100, 1);
  hostwriter::write_file(t / "FILEAREA.DAT", data);
  auto f = open_file(t / "FILEAREA.DAT");
  auto areas = read_area_list(f);
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_EQ(areas[0].areaname, "One");
  EXPECT_EQ(areas[0].pathname, "C:\\A\\");
  EXPECT_EQ(areas[2].areaname, "Three");
  EXPECT_EQ(areas[2].pathname, "");
  hostwriter::write_file(t / "EMPTY.DAT", {});
  auto e = open_file(t / "EMPTY.DAT");
  EXPECT_TRUE(read_area_list(e).empty());
}

TEST(Makewild, FieldsDamageAndShortFiles) {
  Buffer b = hostwriter::makewild({.filedb_dir = "C:\\WC\\FILES\\", .userdb_dir = "", .user_count = 200,
                                   .irq = 5, .port_base = 0x2E8});
  Makewild m(b);
  EXPECT_EQ(m.directory(95).value, "C:\\WC\\FILES\\");
  // An empty directory is a valid value and not an error, so callers must test ok() and not the
  // text.
  EXPECT_TRUE(m.directory(163).ok());
  EXPECT_EQ(m.directory(163).value, "");
  EXPECT_EQ(m.u16(803).value, 200);
  EXPECT_EQ(m.u8(5060).value, 5);
  EXPECT_EQ(m.u16(5064).value, 0x2E8);

  Buffer long_dir = b;
  // The text now fills bytes 96 to 195 and runs over the next directory field at 163; the reader
  // goes by the length byte alone.
  long_dir[95] = 100;  // longer than any DOS buffer, still read whole
  EXPECT_EQ(Makewild(long_dir).directory(95).value.size(), 100u);

  Buffer bad = b;
  // Negative as a signed length. Here that is reported as damage, whereas strpas2c gives an empty
  // string for it.
  bad[95] = 0x80;
  EXPECT_EQ(Makewild(bad).directory(95).error, FieldError::damaged);

  // At 900 bytes the count at 803 is still inside the file, but the fields at 5060 and 5064 are
  // not.
  Buffer short_file(b.begin(), b.begin() + 900);
  Makewild s(short_file);
  EXPECT_TRUE(s.directory(95).ok());
  EXPECT_TRUE(s.u16(803).ok());
  EXPECT_EQ(s.u16(5064).error, FieldError::too_short);
  EXPECT_EQ(s.u8(5060).error, FieldError::too_short);
  // The length byte at 95 is there and asks for 12 characters, but only bytes 96 to 99 are left.
  Buffer cut(b.begin(), b.begin() + 100);  // directory runs past the end
  EXPECT_EQ(Makewild(cut).directory(95).error, FieldError::too_short);
  EXPECT_EQ(Makewild({}).directory(95).error, FieldError::too_short);
  EXPECT_NE(field_error_message(FieldError::too_short, 803).find("MAKEWILD.DAT"), std::string::npos);
  EXPECT_NE(field_error_message(FieldError::damaged, 95).find("MAKEWILD.DAT"), std::string::npos);
}
