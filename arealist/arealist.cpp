/*
 * Writes the list of all file areas, ALLFILES.BBS. ListMaker::run checks the BBS name, fixes the
 * time, loads the catalogue and calls write_list, which takes the file name, head, entry format
 * and tail from a ListKind, so that the same steps can produce other kinds of list. The text goes
 * to a ListFile that is committed only once complete. If the catalogue proves stale during the
 * writing, the list is abandoned and run loads the catalogue and starts again.
 */
#include "arealist/arealist.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>

#include "arealist/listfile.h"
#include "hostdata/wcdate.h"
#include "platform/machine/console.h"

namespace arealist {

namespace {

constexpr const char* kUsage = "\n\nNo BBS Name given.  Usage: arealist The/Amazing/BBS";
constexpr const char* kTooLong = "\nBBS name too long!";
constexpr const char* kNoNodeMemory = "\n\n Cannot allocate enough memory...error 203";
constexpr const char* kListName = "allfiles.bbs";
// BbsKind::head relies on this limit when it centres the name.
constexpr std::size_t kMaxName = 50;

// Appends `text` as a text stream writes it: each line feed becomes CR LF.
void put_text(std::string& out, std::string_view text) {
  // A line feed that already has a CR before it gets a second one, since each is replaced without
  // looking back.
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

}  // namespace

void put_num(std::string& out, long v, std::size_t width) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  const std::size_t n = static_cast<std::size_t>(res.ptr - buf);
  // Pads on the left and never cuts: 1234 in width 7 gets three blanks, while a number wider than
  // `width` is written whole.
  if (n < width) out.append(width - n, ' ');
  out.append(buf, n);
}

namespace {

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
    // Twelve columns hold an 8.3 name; a longer one is written in full and pushes the rest of its
    // line to the right.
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
  DateTexts dates_{hostdata::wcdate2str};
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

namespace {

// ALLFILES.BBS.
class BbsKind : public ListKind {
 public:
  const char* usage() const override { return kUsage; }
  const char* create_name() const override { return kListName; }
  const char* shown_name() const override { return "ALLFILES.BBS"; }
  std::string head(const ListMaker& m) const override {
    std::string h(23, ' ');
    h += "AREALIST";
    h += "\r\n          " + std::string(60, '-') + "\r\n";
    // Centres the name in 52 columns: a name of 10 characters gets 21 blanks. The subtraction is
    // unsigned, so a name longer than 52 would wrap to a huge count.
    h.append((52 - m.bbsname.size()) / 2, ' ');
    put_text(h, m.bbsname);
    h += "     " + start_time_text(m.ptmNewTime) + "\r\n";
    h += "\t\t  " + std::string(47, '-');
    return h;
  }
  std::string tail(const ListMaker&) const override { return {}; }
  const ListFormat& entries() const override { return format_; }

 private:
  BbsFormat format_;
};

}  // namespace

// The maker is built on *kind_, so the class must declare kind_ before maker_: members are
// initialised in the order of declaration.
Arealist::Arealist(platform::System& sys) : kind_(std::make_unique<BbsKind>()), maker_(sys, *kind_) {}
Arealist::~Arealist() = default;
int Arealist::run(const std::vector<std::string>& args) { return maker_.run(args); }

int ListMaker::run(const std::vector<std::string>& args) {
  auto& con = sys_.console;
  con.clear_screen();
  // A missing or overlong name prints its message and still returns 0, so the exit code does not
  // tell these cases from success.
  if (args.empty()) {
    con.out(kind_.usage());
    return 0;
  }
  if (args[0].size() > kMaxName) {
    con.out(kTooLong);
    return 0;
  }
  bbsname = args[0];
  // The name comes as one argument with slashes for blanks: "The/Amazing/BBS" becomes "The Amazing
  // BBS".
  std::replace(bbsname.begin(), bbsname.end(), '/', ' ');

  aclock = sys_.clock.now();
  // The time is read once, before the tries, so a list written again carries the same start time.
  ptmNewTime = sys_.clock.local(aclock);

  if (int rc = catalogue.load(sys_); rc != 0) return rc;

  const std::uint64_t mem = sys_.free_memory();
  // Capped before the cast, so that a count beyond long's range does not print as negative.
  con.printf("\n%ld bytes memory remaining.\n",
             static_cast<long>(std::min<std::uint64_t>(mem, LONG_MAX)));
  try {
    // The catalogue is loaded again when it changed while the list was
    // written; the third time with every field in memory, which cannot go
    // stale.
    constexpr int kTries = 3;
    // The first try uses the catalogue loaded above; later ones load it anew. A result of 0 or
    // more from write_list ends the loop, and only -1 goes round again.
    for (int attempt = 1;; ++attempt) {
      if (attempt > 1)
        if (int rc = catalogue.load(sys_, attempt == kTries); rc != 0) return rc;
      if (const int rc = write_list(); rc >= 0) return rc;
    }
  } catch (const std::bad_alloc&) {
    con.out(kNoNodeMemory);
    return 1;
  }
}

// Makes one attempt: 0 when the list is in place, 1 after a failure already reported on the
// console, -1 when the catalogue went stale and the caller should load it and try again.
int ListMaker::write_list() {
  auto& con = sys_.console;
  const char* name = kind_.shown_name();
  ListFile list;
  const auto target = sys_.paths.resolve_for_create(kind_.create_name());
  if (!target || !list.create(*target)) {
    // Without a resolved path no file was tried and the list has no error of its own, so ENOENT
    // supplies the reason.
    con.printf("\a\n\nCannot create %s: %s.\n", name, std::strerror(target ? list.error() : ENOENT));
    return 1;
  }
  list.write(kind_.head(*this));
  // The flag is a member, so the message appears once however many tries are needed.
  if (!said_writing_) con.out("\n\nWriting list...\n");
  said_writing_ = true;
  const bool fresh =
      catalogue.format(kind_.entries(), [&list](std::string& text) { return list.write(text); });
  if (!fresh) {
    list.abandon();
    return -1;
  }
  list.write(kind_.tail(*this));
  // The results of writing the head and tail are not looked at above, so the user learns of a
  // write failure only through commit's answer.
  if (!list.commit()) {
    con.printf("\a\n\nCannot write %s: %s.\n", name, std::strerror(list.error()));
    return 1;
  }
  con.printf("\n\nFile List is in %s\n", name);
  return 0;
}

}  // namespace arealist
