#include "arctools/arctools.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "arctools/caller_listing.h"
#include "arctools/contents.h"
#include "arctools/crc.h"
#include "arctools/headers.h"
#include "arctools/lsar_json.h"
#include "arctools/names.h"
#include "arctools/text_listings.h"
#include "arctools/volumes.h"
#include "platform/files/dosname.h"

namespace arctools {

namespace {

// The door waits two minutes for a tool; every decoder run of one stand-in
// together stays well inside that.
constexpr int kBudgetMs = 100000;
// extract()'s word that the member is to be sought again through the
// decoders' lister.
constexpr int kAgain = -1;
// Largest listing text taken from the lister (a ZIP's names run to a few
// MB even with 60,000 entries).
constexpr std::size_t kMaxContents = 256u << 20;

// A directory the stand-in makes for itself in its working directory and
// removes when done, whatever is in it.
struct PrivateDir {
  std::string path;
  bool make(const std::string& tool) {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    if (ec) return false;
    std::string t = cwd + "/." + tool + "-XXXXXX";
    if (!mkdtemp(t.data())) return false;
    path = t;
    return true;
  }
  ~PrivateDir() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

class Decoders {
 public:
  Decoders(platform::ToolRunner& tools, platform::Console& con, std::string tool, const std::string& dir)
      : tools_(tools), con_(con), tool_(std::move(tool)), dir_(dir),
        deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(kBudgetMs)) {}

  // Runs `prog args...` in `dir` with its output into `out`; the status.
  platform::ToolStatus run(const std::string& prog, std::vector<std::string> args, const std::string& out,
                           const std::string& dir = "") {
    auto where = find(prog);
    if (!where) {
      con_.err(tool_ + ": " + prog + " is not installed\n");
      missing_ = true;
      return {};
    }
    platform::ToolRun r;
    r.argv = {*where};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.dir = dir.empty() ? dir_ : dir;
    r.out = out;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    r.timeout_ms = static_cast<int>(std::max<long long>(left.count(), 1));
    r.own_group = false;  // a time-out of our own caller reaches it too
    // A decoder reads the archive (and its volumes) and writes only in the
    // private directory; it needs no further process.
    r.confine.on = true;
    r.confine.write_dir = dir_;
    r.confine.read_paths = reads;
    r.confine.may_spawn = false;
    r.confine.address_space = platform::kToolAddressSpace;
    return tools_.run(r);
  }

  // The text a tool writes to standard output. It goes through a FIFO of the
  // private directory, not a file, so that no file-size limit set for the
  // member cuts it. Nothing when the tool could not run or ran out of time.
  std::optional<std::string> capture(const std::string& prog, std::vector<std::string> args) {
    std::string fifo = dir_ + "/listing-" + std::to_string(++captures_);
    if (mkfifo(fifo.c_str(), 0600) != 0) return std::nullopt;
    std::string text;
    bool opened = false;
    std::thread reader([&] {
      int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);  // waits for the writer
      if (fd < 0) return;
      opened = true;
      char buf[65536];
      for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (text.size() < kMaxContents) text.append(buf, static_cast<std::size_t>(n));
      }
      close(fd);
    });
    auto st = run(prog, std::move(args), fifo);
    // A run that never opened its output leaves the reader waiting: a
    // writer of our own lets it see the end.
    int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (w >= 0) close(w);
    reader.join();
    unlink(fifo.c_str());
    (void)opened;
    if (st.how == platform::ToolStatus::not_started || st.how == platform::ToolStatus::timed_out ||
        st.how == platform::ToolStatus::abandoned || text.size() >= kMaxContents)
      return std::nullopt;
    return text;
  }

  bool missing() const { return missing_; }
  // Whether `prog` is installed (said nowhere when it is not).
  bool has(const std::string& prog) { return find(prog).has_value(); }

  std::vector<std::string> reads;  // what the decoders may read

 private:
  // Where `prog` is installed, looked up on PATH once.
  const std::optional<std::string>& find(const std::string& prog) {
    auto it = found_.find(prog);
    if (it == found_.end()) it = found_.emplace(prog, tools_.find(prog)).first;
    return it->second;
  }
  std::map<std::string, std::optional<std::string>> found_;
  platform::ToolRunner& tools_;
  platform::Console& con_;
  std::string tool_;
  std::string dir_;
  std::chrono::steady_clock::time_point deadline_;
  int captures_ = 0;
  bool missing_ = false;
};

bool known_format(const std::string& f) {
  for (const char* k : {"Zip", "LZH", "LhA", "ARJ", "ARC", "PAK"})
    if (f.find(k) != std::string::npos) return true;
  return false;
}

// The lister's arguments for one volume.
std::vector<std::string> lsar_args(const std::string& volume) { return {"-j", "-nr", "-e", "IBM437", "--", volume}; }

// An archive's bytes, mapped read-only for as long as the stand-in runs.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = static_cast<std::size_t>(st.st_size);
      if (size_ == 0) {
        ok_ = true;
      } else if (void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0); p != MAP_FAILED) {
        data_ = p;
        ok_ = true;
      }
    }
    close(fd);
  }
  ~MappedFile() {
    if (data_) munmap(data_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  bool ok() const { return ok_; }
  hostdata::Bytes bytes() const {
    return data_ ? hostdata::Bytes(static_cast<const std::uint8_t*>(data_), size_) : hostdata::Bytes();
  }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
};

// Evidence that an ARC member is locked (`arc g`): ARC's header has no
// flag for it, but a Crunched member's data begins with its code size
// (12), and a Squeezed one's with a node count of at most 256; garbled
// bytes do neither.
void mark_garbled(Contents& c, hostdata::Bytes archive) {
  const hostdata::ByteReader r(archive);
  for (Entry& e : c.entries) {
    if (e.packed < 2 || e.data_at + 2 > archive.size()) continue;
    if ((e.method_number == 8 && r.u8(e.data_at) != 12) || (e.method_number == 4 && r.u16(e.data_at) > 256)) {
      e.encrypted = true;
      c.locked = true;
    }
  }
}

// Reads the contents of `archive` (and of the volumes beside it, for ARJ).
// 0, or the exit code to end with.
int read_contents(Decoders& d, const std::string& archive, Contents& c, std::vector<std::string>& volumes,
                  platform::Console& con, const std::string& tool, const std::string& shown, bool own_headers,
                  std::string_view wanted) {
  volumes = {archive};
  d.reads = {archive};
  c = Contents{};
  MappedFile bytes(archive);
  if (own_headers && bytes.ok() && read_own_headers(bytes.bytes(), c, wanted)) {
    c.own = true;
    return 0;
  }
  auto text = d.capture("lsar", lsar_args(archive));
  if (!text) {
    con.err(tool + ": cannot read " + shown + "\n");
    return kFailed;
  }
  if (!parse_lsar(*text, c, 0) || !known_format(c.format) || (c.entries.empty() && c.damaged)) {
    // unzip reads a ZIP that has bytes before its first header (a banner,
    // a self-extractor's code), which the first decoder cannot.
    Contents z;
    auto listed = d.capture("unzip", {"-v", "--", archive});
    if (listed && parse_unzip_v(*listed, z)) {
      c = std::move(z);
      return 0;
    }
    // nomarch reads an ARC whose first name holds a control character, which
    // the first decoder takes for no archive. (It knows no "--": an archive
    // path is absolute here, so never an option.)
    Contents a;
    listed = d.capture("nomarch", {"-lvU", archive});
    if (listed && parse_nomarch_lv(*listed, a)) {
      c = std::move(a);
      return 0;
    }
    con.err(tool + ": " + shown + " is not a ZIP, ARJ, LZH or ARC archive\n");
    return kBadArchive;
  }
  if (c.format == "ARJ" && !c.entries.empty() && c.entries.back().continues) {
    const auto later = arj_volumes(archive);
    d.reads.insert(d.reads.end(), later.begin(), later.end());
    for (const std::string& v : later) {
      auto more = d.capture("lsar", lsar_args(v));
      Contents part;
      if (!more || !parse_lsar(*more, part, 0) || part.format != "ARJ") break;
      int n = static_cast<int>(volumes.size());
      volumes.push_back(v);
      if (!parse_lsar(*more, c, n)) break;
      if (c.entries.empty() || !c.entries.back().continues) break;
    }
  }
  close_volumes(c);
  if (c.format == "ARC" && bytes.ok()) mark_garbled(c, bytes.bytes());
  return 0;
}

// The file-size limit this process runs under; 0 when there is none.
std::uint64_t file_limit() {
  struct rlimit lim;
  if (getrlimit(RLIMIT_FSIZE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(lim.rlim_cur);
}

// Whether the bytes of `path` are those the contents promise.
bool matches(const std::string& path, const Entry& e) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != e.size) {
    close(fd);
    return false;
  }
  std::uint32_t c32 = 0;
  std::uint16_t c16 = 0;
  unsigned char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    c32 = crc32_update(c32, buf, static_cast<std::size_t>(n));
    c16 = crc16_update(c16, buf, static_cast<std::size_t>(n));
  }
  close(fd);
  if (!e.crc) return true;  // the caller's check (the decoder's own test) decides
  return e.crc_bits == 16 ? c16 == *e.crc : c32 == *e.crc;
}

// An unzip pattern that matches `name` only: its wildcards escaped, and a
// leading '-' as a class, so that it is never taken for an option.
std::string unzip_pattern(const std::string& name) {
  std::string p;
  for (std::size_t k = 0; k < name.size(); ++k) {
    char c = name[k];
    if (k == 0 && c == '-') {
      p += "[-]";
      continue;
    }
    if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') p += '\\';
    p += c;
  }
  return p;
}

// 7-Zip's own spelling of the stored path `utf8` in `volume`, when its
// listing holds exactly one entry of that path and the path is nothing 7-Zip
// would take for a wildcard or a list file.
std::optional<std::string> sevenzip_path(Decoders& d, const std::string& volume, std::string utf8, bool zip) {
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  std::vector<std::string> args = {"l", "-slt", "-ba", "-p-"};
  if (zip) args.push_back("-mcp=437");
  args.insert(args.end(), {"--", volume});
  auto text = d.capture("7zz", args);
  if (!text) return std::nullopt;
  std::optional<std::string> found;
  int seen = 0;
  std::size_t at = 0;
  for (std::size_t end; at < text->size(); at = end + 1) {
    end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    std::string_view l(text->data() + at, end - at);
    if (l.rfind("Path = ", 0) != 0) continue;
    std::string path(l.substr(7)), key = path;
    std::replace(key.begin(), key.end(), '\\', '/');
    if (key == utf8) {
      found = path;
      ++seen;
    }
  }
  if (seen != 1 || found->empty() || found->find_first_of("*?") != std::string::npos || (*found)[0] == '@' ||
      (*found)[0] == '-')
    return std::nullopt;
  return found;
}

// A member name the stand-in may create: one path component.
bool safe_target(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
}

// A stored path that the fast decoders may be given as it is: printable
// ASCII that no decoder takes for a wildcard, an option or a list file.
bool plain_path(const std::string& name) {
  if (name.empty() || name[0] == '-' || name[0] == '@') return false;
  for (char ch : name)
    if (ch < 0x20 || ch >= 0x7F || ch == '*' || ch == '?' || ch == '[' || ch == ']' || ch == '\\') return false;
  return true;
}

struct Attempt {
  std::string prog;
  std::vector<std::string> args;
  bool warn_ok = false;  // exit status 1 is the decoder's warning, not a failure
};

// The decoders that may give the bytes of `e`, quickest first (by
// measurement on archives of 5,000 and 60,000 members: unzip for a ZIP,
// 7-Zip for LZH and ARJ, then the others), each run only when the one
// before it gave no bytes that match the archive's size and CRC.
std::vector<Attempt> decoders_for(const Contents& c, const Entry& e, const std::string& volume) {
  std::vector<Attempt> v;
  std::string path = e.name;
  std::replace(path.begin(), path.end(), '\\', '/');
  const bool plain = plain_path(path);
  const bool zip = c.format == "Zip", lzh = c.format == "LZH" || c.format.find("LhA") != std::string::npos;
  const Attempt unar{"unar", {"-q", "-nr", "-o", "-", "-i", "--", volume, std::to_string(e.index)}};
  auto sevenzip = [&] {
    std::vector<std::string> a = {"e", "-so", "-p-", "-bd"};
    if (zip) a.push_back("-mcp=437");
    a.insert(a.end(), {"--", volume, path});
    return Attempt{"7zz", a};
  };
  // Every entry of that name comes out, one after another: only when the
  // one asked for is alone do its size and CRC match.
  if (zip && plain) v.push_back({"unzip", {"-p", "-qq", "--", volume, unzip_pattern(e.name)}, true});
  if ((zip || lzh || c.format == "ARJ") && plain) v.push_back(sevenzip());
  v.push_back(unar);
  if (zip && !plain) v.push_back({"unzip", {"-p", "-qq", "--", volume, unzip_pattern(e.name)}, true});
  if (lzh && plain) {
    // lhasa gives the names of DOS archives in lower case.
    v.push_back({"lha", {"-pq", volume, path}});
    std::string lower = path;
    for (char& ch : lower)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (lower != path) v.push_back({"lha", {"-pq", volume, lower}});
  }
  return v;
}

int extract(Decoders& d, const PrivateDir& priv, const Contents& c, const std::vector<std::string>& volumes,
            const std::string& wanted, platform::Console& con, const std::string& tool, const std::string& shown) {
  auto k = find_member(c, wanted);
  if (!k || !c.entries[*k].regular()) {
    con.err(tool + ": " + wanted + " is not in " + shown + "\n");
    return kNoMember;
  }
  const Entry& e = c.entries[*k];
  if (e.encrypted) {
    con.err(tool + ": " + wanted + " is locked with a password\n");
    return kEncrypted;
  }
  if (e.incomplete) {
    con.err(tool + ": " + wanted + " goes on in a volume that is not beside " + shown + "\n");
    return kDamaged;
  }
  const std::string capture = priv.path + "/member";
  const std::string& volume = volumes[static_cast<std::size_t>(e.volume)];
  // A decoder that meets the file-size limit may stop writing there and
  // still report success: a member that reaches the limit may be cut short.
  const std::uint64_t limit = file_limit();
  auto too_large = [&](const platform::ToolStatus& st) {
    struct stat got;
    bool cut = limit > 0 && lstat(capture.c_str(), &got) == 0 && static_cast<std::uint64_t>(got.st_size) >= limit;
    return cut || (st.how == platform::ToolStatus::signalled && st.code == SIGXFSZ);
  };
  bool good = false, large = false;
  if (e.parts > 1) {
    // ARJ joins the parts itself, checking each part's CRC; it writes the
    // member under its stored path, inside the private directory (the one
    // directory a confined decoder may write in).
    std::string stored = e.name;
    std::replace(stored.begin(), stored.end(), '\\', '/');
    // A leading '!' would make ARJ read a list of names from a file: any
    // character stands in for it (whatever else that matches is left aside).
    std::string pattern = stored;
    if (!pattern.empty() && pattern[0] == '!') pattern[0] = '?';
    // ARJ looks for the next volume in the first one's directory: it gets
    // one of its own, of links to the volumes, so that it reads nothing else.
    std::string vols = priv.path + "/volumes";
    if (mkdir(vols.c_str(), 0755) != 0) return kFailed;
    for (std::size_t n = 0; n < volumes.size(); ++n) {
      char name[16];
      std::snprintf(name, sizeof name, n == 0 ? "/v.arj" : "/v.a%02zu", n);
      if (symlink(volumes[n].c_str(), (vols + name).c_str()) != 0) return kFailed;
    }
    auto st = d.run("arj", {"x", "-v", "-y", "-+", "--", vols + "/v.arj", pattern}, "");
    if (st.ok()) {
      std::string got = priv.path + "/" + stored;
      struct stat s;
      if (lstat(got.c_str(), &s) == 0 && S_ISREG(s.st_mode)) rename(got.c_str(), capture.c_str());
    }
    large = too_large(st);
    good = !large && st.ok() && matches(capture, e);
  } else if (c.by_nomarch || c.by_unzip) {
    platform::ToolStatus st;
    if (c.by_nomarch) {
      // nomarch has no "--": a leading '-' goes as the wildcard '?'. Every
      // entry that matches comes out, one after another: only when the one
      // asked for is alone do size and CRC match below.
      std::string pattern = e.name;
      if (!pattern.empty() && pattern[0] == '-') pattern[0] = '?';
      st = d.run("nomarch", {"-pU", volumes[0], pattern}, capture);
    } else {
      // Status 1 is unzip's warning (bytes before the first header, say).
      st = d.run("unzip", {"-p", "-qq", "--", volumes[0], unzip_pattern(e.name)}, capture);
      if (st.how == platform::ToolStatus::exited && st.code == 1) st.code = 0;
    }
    large = too_large(st);
    good = !large && st.how == platform::ToolStatus::exited && (st.code == 0 || e.crc) && matches(capture, e);
  } else {
    // The bytes decide: a decoder may fail on what follows the member in a
    // cut-off archive after writing the member whole, and a member whose
    // size and CRC match the archive's is that member.
    bool any = false;
    for (const Attempt& a : decoders_for(c, e, volume)) {
      if (!d.has(a.prog)) continue;
      any = true;
      unlink(capture.c_str());
      auto st = d.run(a.prog, a.args, capture);
      if ((large = too_large(st))) break;
      bool ran = st.how == platform::ToolStatus::exited;
      if (!e.crc) {
        // No CRC in the listing: the decoder's own test of that one entry
        // decides (its exit status also tells of trouble after the entry).
        if (!ran || !(st.code == 0 || (a.warn_ok && st.code == 1)) || !matches(capture, e)) continue;
        auto t = d.capture("lsar", {"-t", "-nr", "-i", "--", volume, std::to_string(e.index)});
        good = t && t->find("\n1 passed, 0 failed.") != std::string::npos;
      } else {
        good = ran && matches(capture, e);
      }
      if (good) break;
    }
    if (!any) {
      con.err(tool + ": no decoder for " + c.format + " archives is installed\n");
      return kFailed;
    }
    if (!good && !large && e.crc && !plain_path(e.name)) {
      // 7-Zip by its own spelling of a name that is not plain ASCII.
      unlink(capture.c_str());
      if (auto path = sevenzip_path(d, volume, utf8_text(e.name), c.format == "Zip")) {
        std::vector<std::string> args = {"e", "-so", "-p-", "-bd"};
        if (c.format == "Zip") args.push_back("-mcp=437");
        args.insert(args.end(), {"--", volume, *path});
        auto z = d.run("7zz", args, capture);
        large = too_large(z);
        good = !large && z.how == platform::ToolStatus::exited && matches(capture, e);
      }
    }
  }
  if (large) {
    con.err(tool + ": " + wanted + " is larger than the file-size limit\n");
    return kTooLarge;
  }
  if (d.missing()) return kFailed;
  if (!good && c.own) return kAgain;  // the decoders' lister decides, and tells why
  if (!good && c.locked) {
    con.err(tool + ": " + wanted + " is locked with a password\n");
    return kEncrypted;
  }
  if (!good && !c.by_unzip && !c.by_nomarch && !c.own) {
    // The decoder's own test tells a method it lacks from damage.
    auto t = d.capture("lsar", {"-t", "-nr", "-i", "--", volume, std::to_string(e.index)});
    if (t && t->find("... Unsupported!") != std::string::npos) {
      con.err(tool + ": " + wanted + " is packed by a method no decoder here knows\n");
      return kUnknownMethod;
    }
  }
  if (!good) {
    con.err(tool + ": " + wanted + " is damaged and cannot be extracted\n");
    return kDamaged;
  }
  std::string target = safe_target(wanted) ? wanted : std::string(base_name(e.name));
  if (!safe_target(target) || rename(capture.c_str(), target.c_str()) != 0) {
    con.err(tool + ": cannot create " + target + "\n");
    return kFailed;
  }
  mode_t mask = umask(0);
  umask(mask);
  chmod(target.c_str(), 0666 & ~mask);
  return kOk;
}

}  // namespace

int run(const std::string& tool, const std::vector<std::string>& args, platform::Console& con,
        platform::ToolRunner& tools) {
  bool lister = tool == "fv" || tool == "av";
  std::vector<std::string> a = args;
  if (tool == "av" && !a.empty() && (a[0] == "e" || a[0] == "E")) {
    lister = false;
    a.erase(a.begin());
  }
  // The arguments that are not the tools' options: for the extractors,
  // options come only before the archive.
  std::vector<std::string> plain;
  for (const std::string& x : a) {
    if (lister && (x == "/b" || x == "/B")) continue;
    if (!lister && plain.empty() && !x.empty() && (x[0] == '-' || x == "e" || x == "E")) continue;
    plain.push_back(x);
  }
  if (lister ? plain.size() != 1 : plain.size() != 2) {
    if (lister)
      con.err("usage: " + tool + " ARCHIVE" + (tool == "fv" ? " [/b]" : "") + "\n");
    else
      con.err("usage: " + tool +
              (tool == "lharc" || tool == "av" ? " e" : tool == "pkxarc" ? " [-r]" : " [-o]") +
              " ARCHIVE NAME\n");
    return kUsage;
  }

  std::error_code ec;
  const std::string archive = std::filesystem::absolute(plain[0], ec).lexically_normal().string();
  // The caller sees the archive by its name, not where it sits on this machine.
  const std::string shown = platform::dos_upper(base_name(plain[0]));
  // The caller is told in the listing's place why there is none.
  auto unlisted = [&] {
    if (lister)
      con.out("\r\n" + archive_line(shown) + "\r\n\r\n" +
              "It cannot be listed: it is damaged, or not a ZIP, ARJ, LZH or ARC archive.\r\n");
  };
  // A directory, a FIFO or a device is no archive (and is never opened).
  if (ec || !std::filesystem::is_regular_file(archive, ec)) {
    con.err(tool + ": cannot open " + shown + "\n");
    unlisted();
    return kBadArchive;
  }

  PrivateDir priv;
  if (!priv.make(tool)) {
    con.err(tool + ": cannot make a directory of its own in the current directory\n");
    return kFailed;
  }
  // Time stamps as the archive holds them, not moved by this machine's zone.
  setenv("TZ", "UTC0", 1);
  // Decoders' names and messages as bytes, not turned into this machine's locale.
  setenv("LC_ALL", "C", 1);

  Decoders d(tools, con, tool, priv.path);
  Contents c;
  std::vector<std::string> volumes;
  if (int rc = read_contents(d, archive, c, volumes, con, tool, shown, true,
                               lister ? std::string_view() : std::string_view(plain[1]))) {
    if (rc == kBadArchive) unlisted();
    return rc;
  }

  if (lister) {
    std::uint64_t limit = file_limit();
    con.out(listing(c, shown, limit > 64 ? limit - 1 : limit));
    return kOk;
  }
  int rc = extract(d, priv, c, volumes, plain[1], con, tool, shown);
  if (rc == kAgain) {
    // No quick decoder gave the member with the archive's own check: the
    // decoders' lister reads the archive again, and every decoder tries.
    rc = read_contents(d, archive, c, volumes, con, tool, shown, false, {});
    if (rc == 0) rc = extract(d, priv, c, volumes, plain[1], con, tool, shown);
  }
  return rc;
}

}  // namespace arctools
