#include "arctools/arctools.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "arctools/caller_listing.h"
#include "arctools/contents.h"
#include "arctools/crc.h"
#include "arctools/lsar_json.h"
#include "arctools/names.h"
#include "arctools/text_listings.h"
#include "arctools/volumes.h"
#include "platform/files/dospath.h"

namespace arctools {

namespace {

// The door waits two minutes for a tool; every decoder run of one stand-in
// together stays well inside that.
constexpr int kBudgetMs = 100000;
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
    auto where = tools_.find(prog);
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

  std::vector<std::string> reads;  // what the decoders may read

 private:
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

// Reads the contents of `archive` (and of the volumes beside it, for ARJ).
// 0, or the exit code to end with.
int read_contents(Decoders& d, const std::string& archive, Contents& c, std::vector<std::string>& volumes,
                   platform::Console& con, const std::string& tool, const std::string& shown) {
  volumes = {archive};
  d.reads = {archive};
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
  platform::ToolStatus st;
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
    st = d.run("arj", {"x", "-v", "-y", "-+", "--", vols + "/v.arj", pattern}, "");
    if (st.ok()) {
      std::string got = priv.path + "/" + stored;
      struct stat s;
      if (lstat(got.c_str(), &s) == 0 && S_ISREG(s.st_mode)) rename(got.c_str(), capture.c_str());
    }
  } else if (c.by_nomarch) {
    // nomarch has no "--": a leading '-' goes as the wildcard '?'. Every
    // entry that matches comes out, one after another: only when the one
    // asked for is alone do size and CRC match below.
    std::string pattern = e.name;
    if (!pattern.empty() && pattern[0] == '-') pattern[0] = '?';
    st = d.run("nomarch", {"-pU", volumes[0], pattern}, capture);
  } else if (c.by_unzip) {
    // Every entry of that name comes out, one after another: only when the
    // first is the whole output do its size and CRC match below. Status 1
    // is unzip's warning (bytes before the first header, say).
    st = d.run("unzip", {"-p", "-qq", "--", volumes[0], unzip_pattern(e.name)}, capture);
    if (st.how == platform::ToolStatus::exited && st.code == 1) st.code = 0;
  } else {
    st = d.run("unar", {"-q", "-nr", "-o", "-", "-i", "--", volumes[static_cast<std::size_t>(e.volume)],
                        std::to_string(e.index)},
               capture);
  }
  // A decoder that meets the file-size limit may stop writing there and
  // still report success: a member that reaches the limit may be cut short.
  std::uint64_t limit = file_limit();
  struct stat got;
  bool have = lstat(capture.c_str(), &got) == 0;
  bool cut = limit > 0 && have && static_cast<std::uint64_t>(got.st_size) >= limit;
  if (cut || (st.how == platform::ToolStatus::signalled && st.code == SIGXFSZ)) {
    con.err(tool + ": " + wanted + " is larger than the file-size limit\n");
    return kTooLarge;
  }
  if (d.missing()) return kFailed;
  // The bytes decide: a decoder may fail on what follows the member in a
  // cut-off archive after writing the member whole, and a member whose
  // size and CRC match the listing's is that member.
  bool good = st.how == platform::ToolStatus::exited && (st.code == 0 || e.crc) && have && matches(capture, e);
  const std::string& volume = volumes[static_cast<std::size_t>(e.volume)];
  if (good && !e.crc && e.parts == 1) {
    // No CRC in the listing: the decoder's own test of that one entry
    // decides (its exit status also tells of trouble after the entry).
    auto t = d.capture("lsar", {"-t", "-nr", "-i", "--", volume, std::to_string(e.index)});
    good = t && t->find("\n1 passed, 0 failed.") != std::string::npos;
  }
  if (!good && !c.by_unzip && !c.by_nomarch && e.parts == 1 && e.crc) {
    // 7-Zip decodes a few methods and layouts the first decoder does not
    // (PKZIP's Implode with three trees, some LZH headers); its bytes count
    // only when they match the listing's size and CRC.
    unlink(capture.c_str());
    if (auto path = sevenzip_path(d, volume, utf8_text(e.name), c.format == "Zip")) {
      std::vector<std::string> args = {"e", "-so", "-p-", "-bd"};
      if (c.format == "Zip") args.push_back("-mcp=437");
      args.insert(args.end(), {"--", volume, *path});
      auto z = d.run("7zz", args, capture);
      if (z.how == platform::ToolStatus::signalled && z.code == SIGXFSZ) {
        con.err(tool + ": " + wanted + " is larger than the file-size limit\n");
        return kTooLarge;
      }
      good = z.ok() && matches(capture, e);
    }
  }
  if (!good && !c.by_unzip && !c.by_nomarch) {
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
  if (ec || !std::filesystem::is_regular_file(archive, ec)) {
    con.err(tool + ": cannot open " + shown + "\n");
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
  if (int rc = read_contents(d, archive, c, volumes, con, tool, shown)) {
    // The caller is told in the listing's place why there is none.
    if (lister && rc == kBadArchive)
      con.out("\r\nArchive: " + screen_text(shown) + "\r\n\r\n" +
              "It cannot be listed: it is damaged, or not a ZIP, ARJ, LZH or ARC archive.\r\n");
    return rc;
  }

  if (lister) {
    std::uint64_t limit = file_limit();
    con.out(listing(c, shown, limit > 64 ? limit - 1 : limit));
    return kOk;
  }
  return extract(d, priv, c, volumes, plain[1], con, tool, shown);
}

}  // namespace arctools
