#include "arealist/arealist.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>

#include "arealist/listfile.h"
#include "hostdata/wcdate.h"
#include "platform/console.h"

namespace arealist {

namespace {

constexpr const char* kUsage = "\n\nNo BBS Name given.  Usage: arealist The/Amazing/BBS";
constexpr const char* kTooLong = "\nBBS name too long!";
constexpr const char* kNoNodeMemory = "\n\n Cannot allocate enough memory...error 203";
constexpr const char* kListName = "allfiles.bbs";
constexpr std::size_t kMaxName = 50;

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

// Date texts of day numbers, each made once, when first needed, by
// whichever thread needs it first. A text (at most 15 bytes, its length in
// the last byte) is kept in two atomic words: threads that make the same
// text at once store the same values.
class DateTexts {
 public:
  DateTexts() : slots_(65536) {}
  // Appends the date text of day number `d` to `out`.
  void put(std::string& out, std::uint16_t d) const {
    Slot& s = slots_[d];
    std::array<char, 16> t;
    std::uint64_t hi = s.hi.load(std::memory_order_acquire);
    std::uint64_t lo = 0;
    if (hi == 0) {
      const std::string text = hostdata::wcdate2str(d);
      t.fill('\0');
      std::memcpy(t.data(), text.data(), std::min<std::size_t>(text.size(), 15));
      t[15] = static_cast<char>(std::min<std::size_t>(text.size(), 15));
      std::memcpy(&lo, t.data(), 8);
      std::memcpy(&hi, t.data() + 8, 8);
      s.lo.store(lo, std::memory_order_relaxed);
      s.hi.store(hi, std::memory_order_release);
    } else {
      lo = s.lo.load(std::memory_order_relaxed);
      std::memcpy(t.data(), &lo, 8);
      std::memcpy(t.data() + 8, &hi, 8);
    }
    out.append(t.data(), static_cast<std::size_t>(t[15]));
  }

 private:
  struct Slot {
    std::atomic<std::uint64_t> lo{0}, hi{0};
  };
  mutable std::vector<Slot> slots_;
};

// The entries of ALLFILES.BBS.
class BbsFormat : public ListFormat {
 public:
  void area_begin(std::string& out, std::size_t n, const ConfArray& area) const override {
    out += "\r\n\r\n  Area ";
    put_num(out, static_cast<long>(n), 0);
    out += ": ";
    put_text(out, area.szFileConf);
    out += "\r\n  ---------------------------------\r\n";
  }
  void file(std::string& out, const ListedFile& f) const override {
    out += "\r\n";
    put_text(out, f.szFileName);
    if (f.szFileName.size() < 12) out.append(12 - f.szFileName.size(), ' ');
    out += "  Size: ";
    put_num(out, f.lSize, 7);
    out += "    Date: ";
    dates_.put(out, f.lFileDate);
    out += "    Times D/L: ";
    put_num(out, f.lNumAccess, 5);
    out += "\r\n\t";
    put_text(out, f.szDescrip);
    out += "\r\n";
  }
  void area_end(std::string&, std::size_t) const override {}

 private:
  DateTexts dates_;
};

}  // namespace

std::string start_time_text(const std::tm& t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* wday = t.tm_wday >= 0 && t.tm_wday < 7 ? kDays[t.tm_wday] : "???";
  const char* mon = t.tm_mon >= 0 && t.tm_mon < 12 ? kMonths[t.tm_mon] : "???";
  return platform::strprintf("%s %s %02d %02d:%02d:%02d %4d", wday, mon, t.tm_mday, t.tm_hour, t.tm_min,
                             t.tm_sec, t.tm_year + 1900);
}

std::string catalogue_changed(const char* list) {
  return platform::strprintf("\a\n\nCannot write %s: ALLFILES.DAT kept changing while it was read.\n", list);
}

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

  if (int rc = catalogue.load(sys_); rc != 0) return rc;

  const std::uint64_t mem = sys_.free_memory();
  con.printf("\n%ld bytes memory remaining.\n",
             static_cast<long>(std::min<std::uint64_t>(mem, LONG_MAX)));
  try {
    return with_catalogue(sys_, catalogue, [this](bool last) { return write_list(last); });
  } catch (const std::bad_alloc&) {
    con.out(kNoNodeMemory);
    return 1;
  }
}

std::string Arealist::heading() const {
  std::string h(23, ' ');
  h += "AREALIST";
  h += "\r\n          " + std::string(60, '-') + "\r\n";
  h.append((52 - bbsname.size()) / 2, ' ');
  put_text(h, bbsname);
  h += "     " + start_time_text(ptmNewTime) + "\r\n";
  h += "\t\t  " + std::string(47, '-');
  return h;
}

int Arealist::write_list(bool last) {
  auto& con = sys_.console;
  ListFile list;
  const auto target = sys_.paths.resolve_for_create(kListName);
  if (!target || !list.create(*target)) {
    con.printf("\a\n\nCannot create ALLFILES.BBS: %s.\n", std::strerror(target ? list.error() : ENOENT));
    return 1;
  }
  list.write(heading());
  if (!said_writing_) con.out("\n\nWriting list...\n");
  said_writing_ = true;
  const BbsFormat fmt;
  const bool fresh = catalogue.format(fmt, [&list](std::string& text) { return list.write(text); });
  if (!fresh) {
    list.abandon();
    if (!last) return -1;
    con.out(catalogue_changed("ALLFILES.BBS"));
    return 1;
  }
  if (!list.commit()) {
    con.printf("\a\n\nCannot write ALLFILES.BBS: %s.\n", std::strerror(list.error()));
    return 1;
  }
  con.out("\n\nFile List is in ALLFILES.BBS\n");
  return 0;
}

}  // namespace arealist
