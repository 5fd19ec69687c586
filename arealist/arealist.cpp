#include "arealist/arealist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "hostdata/catalogue.h"
#include "hostdata/makewild.h"
#include "hostdata/records.h"
#include "hostdata/wcdate.h"
#include "platform/console.h"
#include "platform/hostfile.h"

namespace arealist {

namespace {

constexpr const char* kUsage = "\n\nNo BBS Name given.  Usage: arealist The/Amazing/BBS";
constexpr const char* kTooLong = "\nBBS name too long!";
constexpr const char* kNoFilearea = "\a\n\nCannot open FILEAREA.DAT.\nRun from WC Home Node.";
constexpr const char* kNoMakewild = "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node.";
constexpr const char* kNoHeadMemory = "\n\n Cannot allocate enough memory. Error 159";
constexpr const char* kNoNodeMemory = "\n\n Cannot allocate enough memory...error 203";
constexpr const char* kListName = "allfiles.bbs";
constexpr std::size_t kMaxName = 50;

template <std::size_t N>
void copy_text(char (&dst)[N], const std::string& src) {
  const std::string_view t = src;
  const std::size_t n = std::min(t.size(), N - 1);
  std::memcpy(dst, t.data(), n);
  dst[n] = '\0';
}

// Appends `text` as a text stream writes it: each line feed becomes CR LF.
void put_text(std::string& out, std::string_view text) {
  for (std::size_t at = 0;;) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) {
      out.append(text.substr(at));
      return;
    }
    out.append(text.substr(at, nl - at));
    out += "\r\n";
    at = nl + 1;
  }
}

// Appends `v` right-aligned in `width` columns, like "%*ld".
void put_num(std::string& out, long v, std::size_t width) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  const std::size_t n = static_cast<std::size_t>(res.ptr - buf);
  if (n < width) out.append(width - n, ' ');
  out.append(buf, n);
}

// Sort key of one file within its area: the name's twelve bytes (zero
// padded, so a name sorts before any longer name it begins, and bytes
// compare unsigned), then the catalogue position descending.
struct Key {
  std::uint64_t hi;  // name bytes 0..7
  std::uint64_t lo;  // name bytes 8..11, then the complemented position
  bool operator<(const Key& o) const { return hi != o.hi ? hi < o.hi : lo < o.lo; }
  bool same_name(const Key& o) const { return hi == o.hi && (lo >> 32) == (o.lo >> 32); }
  std::uint32_t seq() const { return ~static_cast<std::uint32_t>(lo); }
};

Key key_of(const NodeRecord& n, std::uint32_t seq) {
  std::uint8_t b[12] = {};
  std::memcpy(b, n.szFileName, std::strlen(n.szFileName));
  std::uint64_t hi = 0, lo = 0;
  for (int i = 0; i < 8; ++i) hi = hi << 8 | b[i];
  for (int i = 8; i < 12; ++i) lo = lo << 8 | b[i];
  lo = lo << 32 | static_cast<std::uint32_t>(~seq);
  return Key{hi, lo};
}

// ALLFILES.BBS under construction: a temporary file in the list's directory,
// renamed over the list once everything is written and on disk.
class ListFile {
 public:
  ~ListFile() { abandon(); }

  // Creates the temporary file for `target`; false with errno_ set.
  bool create(const std::string& target) {
    target_ = target;
    // A list that is a link (into a download directory, say) is replaced
    // where the link points, so the link stays.
    struct stat lst;
    if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      if (char* real = ::realpath(target.c_str(), nullptr)) {
        target_ = real;
        std::free(real);
      }
    }
    const std::string& t = target_;
    const auto slash = t.rfind('/');
    dir_ = slash == std::string::npos ? "." : t.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? t : t.substr(slash + 1);
    tmp_ = dir_ + "/." + base + ".XXXXXX";
    fd_ = mkostemp(tmp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      errno_ = errno;
      tmp_.clear();
      return false;
    }
    // The new list keeps the old one's permissions; a first list gets the
    // usual ones for a new file.
    struct stat st;
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      (void)fchown(fd_, st.st_uid, st.st_gid);
      (void)fchmod(fd_, st.st_mode & 07777);
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      (void)fchmod(fd_, 0666 & ~mask);
    }
    buf_.reserve(kChunk + 4096);
    return true;
  }

  std::string& buffer() { return buf_; }
  // Writes out the buffer once it has grown to a chunk.
  void maybe_flush() {
    if (buf_.size() >= kChunk) flush();
  }

  // Writes the rest, syncs, and renames over the target; false with errno_ set.
  bool commit() {
    flush();
    if (errno_ == 0 && fsync(fd_) != 0) errno_ = errno;
    if (::close(fd_) != 0 && errno_ == 0) errno_ = errno;
    fd_ = -1;
    if (errno_ == 0 && ::rename(tmp_.c_str(), target_.c_str()) != 0) errno_ = errno;
    if (errno_ != 0) return false;
    tmp_.clear();
    // Make the rename itself durable.
    int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      (void)fsync(dfd);
      ::close(dfd);
    }
    return true;
  }

  void abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
    tmp_.clear();
  }

  int error() const { return errno_; }

 private:
  static constexpr std::size_t kChunk = 256 * 1024;

  void flush() {
    std::size_t done = 0;
    while (errno_ == 0 && done < buf_.size()) {
      ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        errno_ = errno;
      } else {
        done += static_cast<std::size_t>(n);
      }
    }
    buf_.clear();
  }

  std::string target_, dir_, tmp_;
  std::string buf_;
  int fd_ = -1;
  int errno_ = 0;
};

}  // namespace

int Arealist::run(const std::vector<std::string>& args) {
  auto& con = sys_.console;
  con.clear_screen();
  if (args.empty()) {
    con.out(kUsage);
    return 0;
  }
  if (args[0].size() > kMaxName) {
    con.out(kTooLong);
    return 0;
  }
  bbsname = args[0];
  std::replace(bbsname.begin(), bbsname.end(), '/', ' ');

  aclock = sys_.clock.now();
  ptmNewTime = sys_.clock.local(aclock);

  if (int rc = build_area_table(); rc != 0) return rc;
  if (int rc = load_catalogue(); rc != 0) return rc;

  const std::uint64_t mem = sys_.free_memory();
  con.printf("\n%ld bytes memory remaining.\n",
             static_cast<long>(std::min<std::uint64_t>(mem, LONG_MAX)));
  try {
    return write_list();
  } catch (const std::bad_alloc&) {
    con.out(kNoNodeMemory);
    return 1;
  }
}

int Arealist::build_area_table() {
  auto file = platform::open_host(sys_.paths, "filearea.dat");
  if (!file) {
    sys_.console.out(kNoFilearea);
    return 1;
  }
  try {
    const std::vector<hostdata::arec> areas = hostdata::read_area_list(*file);
    file->close();
    PtrArray.assign(areas.size() + 1, ConfArray{});
    for (std::size_t n = 1; n <= areas.size(); ++n) {
      PtrArray[n].szFileConf = areas[n - 1].areaname;
      iNameCount = n;
    }
  } catch (const std::bad_alloc&) {
    sys_.console.out(kNoHeadMemory);
    return 1;
  }
  return 0;
}

int Arealist::load_catalogue() {
  auto& con = sys_.console;
  const auto dbpath =
      hostdata::database_path(sys_.paths, hostdata::makewild::kFileDbDir, "ALLFILES.DAT", kNoMakewild);
  if (!dbpath.path) {
    con.out(dbpath.error);
    return 1;
  }
  filespecpath = *dbpath.path;
  auto file = platform::open_host(sys_.paths, filespecpath);
  if (!file) {
    con.printf("\n\nCannot locate %s\n\n", filespecpath.c_str());
    return 1;
  }
  try {
    // Per area, the catalogue position of its greatest name so far.
    constexpr std::uint32_t kNone = UINT32_MAX;
    std::vector<std::uint32_t> greatest(iNameCount + 1, kNone);
    hostdata::CatalogueScan scan(*file);
    hostdata::FileRecord InBuff;
    while (scan.next(InBuff)) {
      if (InBuff.cFileArea == 0 || InBuff.cFileArea > iNameCount) {
        ++skipped;
        continue;
      }
      NodeRecord& n = nodes.emplace_back();
      copy_text(n.szFileName, InBuff.szFileName);
      copy_text(n.szDescrip, InBuff.szDescrip);
      n.lSize = InBuff.lSize;
      n.lNumAccess = InBuff.lNumAccess;
      n.lFileDate = InBuff.lFileDate;
      n.area = InBuff.cFileArea;
      std::uint32_t& g = greatest[n.area];
      const auto seq = static_cast<std::uint32_t>(nodes.size() - 1);
      if (g == kNone) {
        g = seq;
      } else {
        const int c = std::strcmp(nodes[g].szFileName, n.szFileName);
        n.greater_seen = c > 0;
        if (c < 0) g = seq;
      }
    }
    file->close();
    sort_lists();
  } catch (const std::bad_alloc&) {
    con.out(kNoNodeMemory);
    return 1;
  }
  return 0;
}

void Arealist::sort_lists() {
  // Group by area (a counting sort, keeping catalogue order) ...
  for (const NodeRecord& n : nodes) ++PtrArray[n.area].count;
  std::uint32_t at = 0;
  for (ConfArray& c : PtrArray) {
    c.first = at;
    at += c.count;
  }
  std::vector<Key> keys(nodes.size());
  {
    std::vector<std::uint32_t> fill(PtrArray.size());
    for (std::size_t a = 0; a < PtrArray.size(); ++a) fill[a] = PtrArray[a].first;
    for (std::uint32_t i = 0; i < nodes.size(); ++i) keys[fill[nodes[i].area]++] = key_of(nodes[i], i);
  }
  // ... then order each area by name, later files first among equal names,
  // and put back the one pair the walk appends (see the header).
  order.resize(nodes.size());
  for (const ConfArray& c : PtrArray) {
    auto begin = keys.begin() + c.first, end = begin + c.count;
    std::sort(begin, end);
    for (auto g = begin; g != end;) {
      auto e = g + 1;
      while (e != end && e->same_name(*g)) ++e;
      if (e - g >= 2 && nodes[g->seq()].szFileName[0] != '\0' &&
          !nodes[(e - 2)->seq()].greater_seen)
        std::iter_swap(e - 2, e - 1);
      g = e;
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].seq();
}

std::string Arealist::heading() const {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm& t = ptmNewTime;
  const char* wday = t.tm_wday >= 0 && t.tm_wday < 7 ? kDays[t.tm_wday] : "???";
  const char* mon = t.tm_mon >= 0 && t.tm_mon < 12 ? kMonths[t.tm_mon] : "???";
  const std::string when = platform::strprintf("%s %s %02d %02d:%02d:%02d %4d\r\n", wday, mon,
                                               t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                                               t.tm_year + 1900);
  std::string h(23, ' ');
  h += "AREALIST";
  h += "\r\n          " + std::string(60, '-') + "\r\n";
  h.append((52 - bbsname.size()) / 2, ' ');
  put_text(h, bbsname);
  h += "     " + when;
  h += "\t\t  " + std::string(47, '-');
  return h;
}

int Arealist::write_list() {
  auto& con = sys_.console;
  ListFile list;
  const auto target = sys_.paths.resolve_for_create(kListName);
  if (!target || !list.create(*target)) {
    con.printf("\a\n\nCannot create ALLFILES.BBS: %s.\n", std::strerror(target ? list.error() : ENOENT));
    return 1;
  }
  std::string& out = list.buffer();
  out += heading();
  con.out("\n\nWriting list...\n");

  // Date texts, made once per day number.
  std::vector<std::array<char, 10>> dstr(65536);
  for (std::size_t a = 1; a <= iNameCount; ++a) {
    const ConfArray& c = PtrArray[a];
    if (c.count == 0) continue;
    out += "\r\n\r\n  Area ";
    out += std::to_string(a);
    out += ": ";
    put_text(out, c.szFileConf);
    out += "\r\n  ---------------------------------\r\n";
    for (std::uint32_t i = c.first; i < c.first + c.count; ++i) {
      const NodeRecord& n = nodes[order[i]];
      std::array<char, 10>& date = dstr[n.lFileDate];
      if (date[0] == '\0') {
        const std::string text = hostdata::wcdate2str(n.lFileDate);
        std::memcpy(date.data(), text.data(), std::min(text.size(), date.size() - 1));
      }
      out += "\r\n";
      const std::size_t nl = std::strlen(n.szFileName);
      put_text(out, std::string_view(n.szFileName, nl));
      if (nl < 12) out.append(12 - nl, ' ');
      out += "  Size: ";
      put_num(out, n.lSize, 7);
      out += "    Date: ";
      out += date.data();
      out += "    Times D/L: ";
      put_num(out, n.lNumAccess, 5);
      out += "\r\n\t";
      put_text(out, n.szDescrip);
      out += "\r\n";
      list.maybe_flush();
    }
  }
  if (!list.commit()) {
    con.printf("\a\n\nCannot write ALLFILES.BBS: %s.\n", std::strerror(list.error()));
    return 1;
  }
  con.out("\n\nFile List is in ALLFILES.BBS\n");
  return 0;
}

}  // namespace arealist
