// samplebbs: writes a complete, realistic host home directory for trying the
// suite and for benchmarks.
//
//   samplebbs DIR [--seed N] [--areas N] [--files N] [--users N] [--count C]
//                 [--drive C|none] [--today YYYY-MM-DD]
//
// Everything follows from the seed (and the date that "today" stands for,
// which sets the users' expiry dates): the same arguments give the same
// bytes. DIR is the home directory; with --drive C it also stands for the
// root of drive C and the host's files name paths on C, with --drive none
// they name paths relative to the home directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "hostdata/wcdate.h"
#include "tools/hostwriter.h"

namespace {

// splitmix64: small, fast, and the same everywhere (unlike the standard
// library's distributions).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  // The state only steps by a constant, wrapping at 64 bits, and the shifts and multiplications
  // mix a copy of it. Each call moves the state once, so the order and number of draws decide
  // everything drawn later.
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1
  std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(next() % n); }
  // lo .. hi
  std::int64_t range(std::int64_t lo, std::int64_t hi) {
    // hi must not be below lo: the span hi - lo + 1 is the divisor. range(3, 30) has a span of 28,
    // so the remainder 0 to 27 becomes 3 to 30.
    return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(unsigned percent) { return below(100) < percent; }
  // The array length is deduced, so a new word is in reach at once, but it also changes the board
  // a given seed makes.
  template <typename T, std::size_t N>
  const T& pick(const T (&a)[N]) { return a[below(N)]; }

 private:
  std::uint64_t s_;
};

struct Options {
  std::string dir;
  std::uint64_t seed = 1;
  std::uint32_t areas = 12;
  std::uint32_t files = 400;
  std::uint32_t users = 150;
  std::uint16_t count = 10;
  bool drive = true;
  int year = 0, month = 0, day = 0;  // today; 0: the system's date
};

constexpr const char* kUsage =
    "usage: samplebbs DIR [--seed N] [--areas N] [--files N] [--users N] [--count C]\n"
    "                     [--drive C|none] [--today YYYY-MM-DD]\n";

// Accepts plain decimal digits only: from_chars takes no leading space or sign here, and text left
// over, as in "12x", fails the end check. Empty text and values beyond 64 bits fail through
// res.ec. The caller's out changes only on success.
bool parse_number(std::string_view s, std::uint64_t max, std::uint64_t& out) {
  std::uint64_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || v > max) return false;
  out = v;
  return true;
}

bool parse_args(int argc, char** argv, Options& o) {
  std::vector<std::string> a(argv + 1, argv + argc);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string& k = a[i];
    if (k.rfind("--", 0) != 0) {
      if (!o.dir.empty()) return false;
      o.dir = k;
      continue;
    }
    // Every option takes a value, so a last argument without one is refused before its name is
    // looked at.
    if (i + 1 >= a.size()) return false;
    const std::string& v = a[++i];
    std::uint64_t n = 0;
    if (k == "--seed") {
      if (!parse_number(v, UINT64_MAX, n)) return false;
      o.seed = n;
    } else if (k == "--areas") {
      // At least one area is needed because main indexes areas[area - 1] for each file. The upper
      // bound keeps the number within the 16-bit area field and the directory name within eight
      // characters, as in AREA9999.
      if (!parse_number(v, 9999, n) || n == 0) return false;
      o.areas = static_cast<std::uint32_t>(n);
    } else if (k == "--files") {
      if (!parse_number(v, 10'000'000, n)) return false;
      o.files = static_cast<std::uint32_t>(n);
    } else if (k == "--users") {
      if (!parse_number(v, 10'000'000, n)) return false;
      o.users = static_cast<std::uint32_t>(n);
    } else if (k == "--count") {
      if (!parse_number(v, 999, n)) return false;
      o.count = static_cast<std::uint16_t>(n);
    } else if (k == "--drive") {
      if (v == "C" || v == "c") o.drive = true;
      else if (v == "none") o.drive = false;
      else return false;
    } else if (k == "--today") {
      if (std::sscanf(v.c_str(), "%d-%d-%d", &o.year, &o.month, &o.day) != 3 || o.year < 1900 ||
          o.month < 1 || o.month > 12 || o.day < 1 || o.day > 31)
        return false;
    } else {
      return false;
    }
  }
  return !o.dir.empty();
}

// --- word lists -----------------------------------------------------------

constexpr const char* kAreaNames[] = {
    "General Uploads",   "Communications",  "Archivers",        "Utilities",
    "Games",             "GIF Graphics",    "Programming",      "Text Files",
    "BBS Doors",         "Sysop Utilities", "Windows 3.x",      "OS/2",
    "Music & MOD Files", "Business",        "Education",        "Ham Radio",
    "Virus Scanners",    "Desktop Publish", "Fonts",            "Shareware Demos",
};
// Each stem starts with a letter A to Z, which disk_case relies on, and has at most eight
// characters, which file_name does not check. Eight plus a four-character extension makes 12, just
// what the 13-byte name field holds.
constexpr const char* kStems[] = {"PKZ", "ARJ", "LHA", "TELIX", "QMODEM", "DOOM", "WOLF", "VGA",
                                  "SB",  "MOD", "DOS", "WIN",   "NET",    "BBS",  "UTIL", "GAME",
                                  "FONT", "TP", "QB",  "CHESS", "TETRIS", "SCAN", "FV",   "DIZ",
                                  "MAIL", "QWK", "ANSI", "XMAS", "ASTRO", "TAX"};
constexpr const char* kExts[] = {".ZIP", ".ZIP", ".ZIP", ".ARJ", ".LZH", ".ARC", ".TXT",
                                 ".EXE", ".GIF", ".DOC", ".ZIP", ""};
constexpr const char* kWhat[] = {"Shareware",  "Freeware", "Latest",  "Public domain", "Classic",
                                 "Registered", "Beta",     "Improved", "Tiny",         "Fast"};
constexpr const char* kThing[] = {"file compressor",   "terminal program", "door game",
                                  "text adventure",    "virus scanner",    "GIF viewer",
                                  "mail reader",       "BBS list",         "font pack",
                                  "disk utility",      "Pascal library",   "MOD player",
                                  "spreadsheet",       "star chart",       "chess engine"};
constexpr const char* kTail[] = {"for DOS",    "with source", "v2.04g",     "for EGA/VGA",
                                 "- needs 386", "for Windows", "and docs",  "(1 of 3)",
                                 "- great!",    "upd. 1993",   "for OS/2",  ""};
constexpr const char* kFirst[] = {"John", "Mary", "Bob",   "Linda", "Dave",  "Susan", "Mike",
                                  "Karen", "Tom", "Nancy", "Steve", "Lisa",  "Bill",  "Ann",
                                  "Gary", "Joyce", "Frank", "Helen", "Ray",   "Ellen"};
constexpr const char* kLast[] = {"Smith",  "Jones",  "Miller", "Brown",    "Davis",  "Wilson",
                                 "Moore",  "Taylor", "Clark",  "Lewis",    "Walker", "Hall",
                                 "Young",  "King",   "Wright", "Robinson", "Baker",  "Nelson"};
// The same person must appear in the user file, DOOR.SYS, USERINFO.DAT and the uploads, so all
// take the name from here. The first name is not in kFirst, so a random uploader never counts as
// the caller.
constexpr const char* kCaller = "Pat Mason";

// --- small helpers --------------------------------------------------------

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The name as a copy tool might have left it on disk.
std::string disk_case(const std::string& name, Rng& rng) {
  // One draw splits the names: 0 and 1 give doom42.zip, 2 gives Doom42.zip, and 3 to 9 keep
  // DOOM42.ZIP. On a case-sensitive disk about three files in ten are found only by a search that
  // ignores letter case.
  const auto r = rng.below(10);
  if (r < 2) return lower(name);
  if (r < 3) {
    std::string s = lower(name);
    if (!s.empty()) s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
  }
  return name;
}

// The CRC-32 that ZIP uses, computed bit by bit. 0u - (c & 1u) is all ones when the low bit is set
// and zero otherwise, so the polynomial is applied without a branch.
std::uint32_t crc32(const std::string& data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void le16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void le32(std::string& s, std::uint32_t v) {
  le16(s, v & 0xFFFF);
  le16(s, v >> 16);
}

// A ZIP archive holding `members` uncompressed.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out, central;
  // A fixed stamp, noon on 15 June 1993, keeps the archive bytes independent of the clock. DOS
  // packs the date as years since 1980, month and day: 13 x 512 + 6 x 32 + 15 = 6863.
  const unsigned dos_time = (12u << 11), dos_date = ((1993u - 1980u) << 9) | (6u << 5) | 15u;
  for (const auto& [name, data] : members) {
    // Taken before anything is appended, as the central entry must point at the start of this
    // member's local header.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32(data), size = static_cast<std::uint32_t>(data.size());
    // These 26 bytes are the same in the local header and the central entry, so they are built
    // once. With the 4-byte signature a local header takes 30 bytes plus the name: the data of a
    // first member README.TXT starts at offset 40.
    std::string common;
    le16(common, 10);  // version needed
    le16(common, 0);   // flags
    le16(common, 0);   // stored
    le16(common, dos_time);
    le16(common, dos_date);
    le32(common, crc);
    le32(common, size);
    le32(common, size);
    le16(common, static_cast<unsigned>(name.size()));
    le16(common, 0);  // extra length
    out += std::string("PK\x03\x04", 4) + common + name + data;
    central += std::string("PK\x01\x02", 4);
    le16(central, 20);  // made by
    central += common;
    le16(central, 0);  // comment length
    le16(central, 0);  // disk
    le16(central, 0);  // internal attributes
    le32(central, 0x20);
    le32(central, offset);
    central += name;
  }
  // The directory starts where the last member ends, so its offset has to be read before central
  // is appended.
  const std::uint32_t cd_at = static_cast<std::uint32_t>(out.size());
  out += central;
  out += std::string("PK\x05\x06", 4);
  le16(out, 0);
  le16(out, 0);
  le16(out, static_cast<unsigned>(members.size()));
  le16(out, static_cast<unsigned>(members.size()));
  le32(out, static_cast<std::uint32_t>(central.size()));
  le32(out, cd_at);
  le16(out, 0);
  return out;
}

bool write_bytes(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  // A write may take only part of the data, so the loop goes on from what is done. An interrupted
  // call is repeated, while a result of 0 counts as failure and cannot loop for ever.
  while (ok && done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // close comes first in the test so that the descriptor is released after a failed write too; an
  // error it reports also fails the call.
  return ::close(fd) == 0 && ok;
}

// A file of `size` bytes that takes no room on disk.
bool write_sparse(const std::string& path, std::int64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
  return ::close(fd) == 0 && ok;
}

// --- the board ------------------------------------------------------------

struct Area {
  std::string name;
  std::string dosdir;   // as FILEAREA.DAT names it
  std::string diskdir;  // below the home directory, as on disk
  // Catalogued and stray files both draw their names against this set, so a stray cannot land on a
  // catalogued file or fill the place of one meant to be missing.
  std::unordered_set<std::string> names;  // catalogued and stray names, upper case
};

// One catalogue entry on its way to disk. entry goes into ALLFILES.DAT, while kind and disk_name
// decide what, if anything, is created in the area's directory; disk_name differs from the entry's
// name in letter case alone.
struct Planned {
  hostwriter::FileEntry entry;
  std::string disk_name;
  enum Kind { sparse, text, zip, empty, missing } kind = sparse;
};

std::string area_dirname(std::uint32_t n, std::uint32_t areas) {
  // The width follows the number of areas, not n, so that all names on a board are equally long:
  // area 3 is AREA03 of 12 and AREA003 of 120.
  const int width = areas >= 1000 ? 4 : areas >= 100 ? 3 : 2;
  char buf[16];
  std::snprintf(buf, sizeof buf, "AREA%0*u", width, n);
  return buf;
}

// Digits are added until the stem has eight characters or a 25 percent chance stops it. A name
// already in taken is thrown away and drawn anew, so a name is unique within its area but may turn
// up in another.
std::string file_name(Rng& rng, std::unordered_set<std::string>& taken) {
  for (;;) {
    std::string stem = rng.pick(kStems);
    while (stem.size() < 8 && rng.chance(75)) stem += static_cast<char>('0' + rng.below(10));
    std::string name = stem + rng.pick(kExts);
    if (taken.insert(name).second) return name;
  }
}

std::string description(Rng& rng) {
  std::string d = std::string(rng.pick(kWhat)) + " " + rng.pick(kThing);
  const std::string tail = rng.pick(kTail);
  if (!tail.empty()) d += " " + tail;
  // The description field is 61 bytes wide with its length byte, so 60 characters are the most it
  // can hold.
  return d.substr(0, 60);
}

std::string person(Rng& rng) { return std::string(rng.pick(kFirst)) + " " + rng.pick(kLast); }

std::string text_body(Rng& rng, const std::string& name) {
  std::string s = name + "\r\n\r\n";
  const auto lines = rng.range(3, 30);
  for (std::int64_t i = 0; i < lines; ++i) s += description(rng) + ".\r\n";
  return s;
}

}  // namespace

// Works in stages that build on each other: areas, catalogue entries, file bodies, disk files,
// then the host's files and a summary. One generator serves them all, so a draw added early
// changes the random choices after it. A failed write ends the run with 1 and leaves what was
// written before; bad arguments give 2.
int main(int argc, char** argv) {
  Options o;
  if (!parse_args(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (o.year == 0) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    o.year = tm.tm_year + 1900;
    o.month = tm.tm_mon + 1;
    o.day = tm.tm_mday;
  }
  const std::int32_t today = hostdata::ymd2wcdate(o.year, o.month, o.day);

  std::error_code ec;
  std::filesystem::create_directories(o.dir, ec);
  const std::string home = std::filesystem::absolute(o.dir, ec).lexically_normal().string();
  const std::string root = home.size() > 1 && home.back() == '/' ? home.substr(0, home.size() - 1) : home;
  const std::string drive = o.drive ? "C:\\" : "";
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "samplebbs: cannot write %s: %s\n", what.c_str(), std::strerror(errno));
    return 1;
  };

  Rng rng(o.seed);
  std::filesystem::create_directories(root + "/DATA", ec);
  std::filesystem::create_directories(root + "/FILES", ec);
  if (ec) return fail(root + "/FILES");

  // Areas: every third directory sits on disk in lower case.
  std::vector<Area> areas(o.areas);
  for (std::uint32_t i = 0; i < o.areas; ++i) {
    Area& a = areas[i];
    const std::uint32_t n = i + 1;
    const std::string dir = area_dirname(n, o.areas);
    if (i < std::size(kAreaNames)) {
      a.name = kAreaNames[i];
    } else {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%s %u", kAreaNames[i % std::size(kAreaNames)], n);
      a.name = buf;
    }
    a.dosdir = drive + "FILES\\" + dir + "\\";
    a.diskdir = "FILES/" + (n % 3 == 0 ? lower(dir) : dir);
    // A false result also means the directory was already there, so ec decides whether it failed.
    if (!std::filesystem::create_directories(root + "/" + a.diskdir, ec) && ec)
      return fail(root + "/" + a.diskdir);
  }
  // The last area of a board with three or more holds no catalogued file.
  const std::uint32_t filled = o.areas >= 3 ? o.areas - 1 : o.areas;

  // The catalogue.
  std::vector<Planned> plan;
  plan.reserve(o.files);
  std::uint32_t with_blocks = 0, caller_files = 0;
  const std::int32_t first_day = hostdata::ymd2wcdate(1990, 1, 1);
  const std::int32_t last_day = std::min<std::int32_t>(today, hostdata::ymd2wcdate(2003, 12, 31));
  for (std::uint32_t i = 0; i < o.files; ++i) {
    Planned p;
    hostwriter::FileEntry& e = p.entry;
    const std::uint32_t area = 1 + rng.below(filled);
    e.area = static_cast<std::uint16_t>(area);
    e.name = file_name(rng, areas[area - 1].names);
    e.description = description(rng);
    e.uploader = person(rng);
    // Both upper bounds are raised to the lower one where needed, since range must not get an
    // empty span. With a today before 1990, every file drawn here is dated 1 January 1990 and
    // last_date equals that.
    e.date = static_cast<std::uint16_t>(rng.range(first_day, std::max(first_day, last_day)));
    e.last_date = static_cast<std::uint16_t>(rng.range(e.date, std::max<std::int32_t>(e.date, today)));
    const auto d = rng.below(100);
    e.downloads = static_cast<std::uint16_t>(d < 8 ? 0 : d < 60 ? rng.range(1, 20) : rng.range(21, 400));
    // 297 to 1400 message bytes make one to four whole continuation blocks. The other branch stays
    // below 297, a message size for which allfiles writes no block, so such files are not in
    // with_blocks.
    if (rng.chance(8)) {
      e.msgbytes = static_cast<std::uint16_t>(rng.range(297, 1400));
      ++with_blocks;
    } else if (rng.chance(5)) {
      e.msgbytes = static_cast<std::uint16_t>(rng.range(1, 296));
    }
    // A name can be as short as SB, so the length is tested before 4 is subtracted from it; the
    // unsigned result would wrap.
    const bool is_text = e.name.size() > 4 && e.name.compare(e.name.size() - 4, 4, ".TXT") == 0;
    if (rng.chance(3)) {
      p.kind = Planned::missing;
      e.size = static_cast<std::int32_t>(rng.range(1000, 900000));
    } else if (is_text) {
      p.kind = Planned::text;
    } else {
      p.kind = Planned::sparse;
      e.size = static_cast<std::int32_t>(rng.chance(2) ? rng.range(10'000'000, 40'000'000)
                                                        : rng.range(300, 1'500'000));
    }
    p.disk_name = disk_case(e.name, rng);
    plan.push_back(std::move(p));
  }
  // Fixed features of every board large enough to hold them.
  if (plan.size() >= 2) {
    plan[0].entry.downloads = 65535;
    // With two files both indexes are 1, with 400 they are 200 and 399; neither can be 0, so the
    // entry with the highest count is kept. Changing kind here also stops a .TXT entry from
    // getting a body.
    for (std::size_t k : {plan.size() / 2, plan.size() - 1}) {
      plan[k].kind = Planned::empty;
      plan[k].entry.size = 0;
      plan[k].entry.downloads = 0;
    }
  }
  if (!plan.empty()) {
    // Two real archives in area 1.
    for (int z = 0; z < 2; ++z) {
      const std::string name = z == 0 ? "READMEPK.ZIP" : "DIZDEMO.ZIP";
      if (!areas[0].names.insert(name).second) continue;
      Planned p;
      p.kind = Planned::zip;
      p.entry.name = name;
      p.entry.area = 1;
      p.entry.description = z == 0 ? "Read me first: board rules and news" : "FILE_ID.DIZ sample archive";
      p.entry.uploader = "Sysop";
      p.entry.date = static_cast<std::uint16_t>(hostdata::ymd2wcdate(1993, 6, 15));
      p.entry.last_date = p.entry.date;
      p.entry.downloads = static_cast<std::uint16_t>(12 + z);
      p.disk_name = z == 0 ? "readmepk.zip" : "DIZDEMO.ZIP";
      plan.push_back(std::move(p));
    }
    // The caller's own upload, catalogued in several areas, and one more.
    for (std::uint32_t a = 1; a <= std::min<std::uint32_t>(filled, 3); ++a) {
      if (!areas[a - 1].names.insert("MYUPLOAD.ZIP").second) continue;
      Planned p;
      p.kind = Planned::sparse;
      p.entry.name = "MYUPLOAD.ZIP";
      p.entry.area = static_cast<std::uint16_t>(a);
      p.entry.size = 48213;
      p.entry.description = "My first upload: a QWK mail door";
      p.entry.uploader = kCaller;
      p.entry.date = static_cast<std::uint16_t>(hostdata::ymd2wcdate(1999, 12, 31));
      p.entry.last_date = p.entry.date;
      p.entry.downloads = 3;
      p.disk_name = a == 2 ? "MyUpload.zip" : "MYUPLOAD.ZIP";
      plan.push_back(std::move(p));
    }
    plan[plan.size() / 3].entry.uploader = kCaller;
    // Counted now because the entries are moved out of plan later. By default 400 files and 12
    // areas give 405 entries, so entry 135 joins the three uploads and the count is 4.
    for (const Planned& p : plan) caller_files += p.entry.uploader == kCaller;
  }

  // Archive contents, made before the files so that their sizes go into the catalogue.
  std::vector<std::string> bodies(plan.size());
  // bodies runs parallel to plan by index, so plan must keep its order until the files are
  // written.
  for (std::size_t i = 0; i < plan.size(); ++i) {
    Planned& p = plan[i];
    if (p.kind == Planned::text) {
      bodies[i] = text_body(rng, p.entry.name);
    } else if (p.kind == Planned::zip) {
      bodies[i] = stored_zip({{"README.TXT", text_body(rng, "README.TXT")},
                              {"FILE_ID.DIZ", p.entry.description + "\r\n"}});
    }
    if (p.kind == Planned::text || p.kind == Planned::zip)
      p.entry.size = static_cast<std::int32_t>(bodies[i].size());
  }

  // The files on disk.
  std::uint32_t on_disk = 0, missing = 0, empty = 0, stray = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Planned& p = plan[i];
    const std::string path = root + "/" + areas[p.entry.area - 1].diskdir + "/" + p.disk_name;
    bool ok = true;
    switch (p.kind) {
      // continue here belongs to the loop, not the switch, so a missing file skips the on_disk
      // count below.
      case Planned::missing: ++missing; continue;
      case Planned::empty: ok = write_bytes(path, ""); ++empty; break;
      case Planned::text:
      case Planned::zip: ok = write_bytes(path, bodies[i]); break;
      case Planned::sparse: ok = write_sparse(path, p.entry.size); break;
    }
    if (!ok) return fail(path);
    ++on_disk;
  }
  // Files the catalogue does not hold: about one in fifty, at least one per
  // board, and a FILES.BBS in the empty area.
  const std::uint32_t strays = std::max<std::uint32_t>(1, o.files / 50);
  for (std::uint32_t s = 0; s < strays; ++s) {
    Area& a = areas[rng.below(o.areas)];
    const std::string name = file_name(rng, a.names);
    const std::string path = root + "/" + a.diskdir + "/" + disk_case(name, rng);
    if (!write_sparse(path, rng.range(100, 200000))) return fail(path);
    ++stray;
  }
  if (o.areas >= 3 && areas.back().names.insert("FILES.BBS").second) {
    const std::string path = root + "/" + areas.back().diskdir + "/files.bbs";
    if (!write_bytes(path, "Nothing here yet.\r\n")) return fail(path);
    ++stray;
  }
  on_disk += stray;

  // The host's files.
  std::vector<hostwriter::FileEntry> entries;
  entries.reserve(plan.size());
  for (Planned& p : plan) entries.push_back(std::move(p.entry));
  plan.clear();
  std::vector<hostwriter::AreaEntry> arecs;
  for (const Area& a : areas) arecs.push_back({a.name, a.dosdir});

  std::vector<hostwriter::UserEntry> users;
  users.reserve(o.users + 1);
  // 65535 means no expiry, so a real day number is capped at 65534 here and below.
  users.push_back({kCaller, static_cast<std::uint16_t>(std::clamp(today + 200, 0, 65534))});
  for (std::uint32_t u = 0; u < o.users; ++u) {
    hostwriter::UserEntry e;
    e.name = person(rng);
    const auto r = rng.below(100);
    std::int32_t when = today;
    if (r < 25) {
      e.expiry = 0xFFFF;
    } else {
      if (r < 45) when = today - static_cast<std::int32_t>(rng.range(1, 500));
      else if (r < 62) when = today + static_cast<std::int32_t>(rng.range(0, 30));
      else when = today + static_cast<std::int32_t>(rng.range(31, 3000));
      e.expiry = static_cast<std::uint16_t>(std::clamp(when, 0, 65534));
    }
    users.push_back(std::move(e));
  }

  hostwriter::MakewildFields mw;
  mw.filedb_dir = drive + "DATA\\";
  mw.userdb_dir = drive + "DATA\\";
  // The same count goes to allusers below: it sets the record length, so the two files must agree
  // on it.
  mw.user_count = o.count;
  mw.irq = 5;
  mw.port_base = 0x2E8;

  const std::string home_dos = o.drive ? "C:\\" : ".\\";
  const std::string door_sys_lines[] = {
      "COM1:", "2400", "8", "1", "19200", "Y", "Y", "Y", "Y", kCaller, "Springfield, IL",
      "217 555-0142", "217 555-0199", "SECRET", "30", "57", "03/14/92", "3600", "60", "GR",
      "23", "Y", "1,2,3,4,5,6,7", "1", "12/31/99", "1", "Z", "12", "40", "0", "9999",
      drive + "DATA\\", home_dos,
  };
  std::string door_sys;
  for (const std::string& l : door_sys_lines) door_sys += l + "\r\n";

  struct Out {
    std::string path;
    hostwriter::Buffer data;
  };
  const Out outs[] = {
      {root + "/MAKEWILD.DAT", hostwriter::makewild(mw)},
      {root + "/FILEAREA.DAT", hostwriter::filearea(arecs)},
      {root + "/DATA/ALLFILES.DAT", hostwriter::allfiles(entries)},
      {root + "/DATA/ALLUSERS.DAT", hostwriter::allusers(users, o.count)},
  };
  for (const Out& out : outs)
    if (!hostwriter::write_file(out.path, out.data)) return fail(out.path);
  if (!write_bytes(root + "/DOOR.SYS", door_sys)) return fail(root + "/DOOR.SYS");
  if (!write_bytes(root + "/USERINFO.DAT", std::string(kCaller) + "\r\n2400\r\n"))
    return fail(root + "/USERINFO.DAT");

  std::printf("Sample board in %s (seed %llu)\n", root.c_str(), static_cast<unsigned long long>(o.seed));
  std::printf("  FILEAREA.DAT: %u areas under %sFILES\\%s\n", o.areas, drive.c_str(),
              o.areas >= 3 ? ", the last one without catalogued files" : "");
  std::printf("  %sDATA\\ALLFILES.DAT: %zu records, %u with continuation blocks\n", drive.c_str(),
              entries.size(), with_blocks);
  std::printf("  %sDATA\\ALLUSERS.DAT: %zu users, records of %u bytes\n", drive.c_str(), users.size(),
              870u + 4u * o.count);
  // on_disk already includes the strays and the empty files, so these figures must not be added
  // up.
  std::printf("  area directories: %u files, %u catalogued files missing, %u uncatalogued, %u empty\n",
              on_disk, missing, stray, empty);
  std::printf("  DOOR.SYS, USERINFO.DAT: caller %s, who uploaded %u catalogued files\n", kCaller,
              caller_files);
  if (o.drive) std::printf("DOSDRIVE_C=%s\n", root.c_str());
  return 0;
}
