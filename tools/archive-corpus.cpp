// archive-corpus DIR: runs the archive-tool stand-ins exactly as the viewer
// door runs them over every archive below DIR, and tells per format how
// many archives were listed and how many members were shown exactly,
// refused cleanly, or shown wrong.
//
// For each archive the lister runs as the door runs it (`fv ARCHIVE /b`,
// `av ARCHIVE` for ARJ) in a scratch node directory, under the door's
// default file-size limit. Every member a caller could ask for (a file with
// a plain DOS base name, the first of that name) is then asked for as the
// door asks, upper-cased, in a private directory of its own. The bytes are
// compared with those of a reference decoder run apart from the stand-ins:
// 7-Zip (7zz) when it holds exactly one entry of that path, nomarch for ARC,
// ARJ itself for a member that spans volumes, else unar with lsar's test of
// the entry. A member counts as
//   exact      shown, and the reference gives the same bytes with a good CRC
//   refused    not shown, the stand-in said why, nothing left behind
//   missed     refused, although the reference decodes it (not a fault here)
//   unchecked  shown, with no reference able to decode it
//   wrong      shown with other bytes, shown although the reference finds
//              it damaged, a file left behind, or a run that timed out
// Exit status 1 when anything is wrong, 2 for a usage error.
//
//   archive-corpus [--tools DIR] [--old-arj] [-v] DIR
//
// --tools names the directory of the stand-ins (default: the build's);
// --old-arj extracts ARJ members with the real `arj e`, as the door once did.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/files/dosname.h"
#include "platform/machine/env.h"
#include "platform/run/tools.h"
#include "arctools/contents.h"
#include "arctools/crc.h"
#include "arctools/lsar_json.h"
#include "arctools/names.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDoorMaxBytes = 16777216;  // the door's default ARCPEEK_MAXBYTES
constexpr int kDoorTimeoutMs = 120000;

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The format an archive file is taken for: by its extension, else by its first bytes.
std::string format_of(const fs::path& p) {
  std::string ext = lower(p.extension().string());
  if (ext == ".zip" || ext == ".zipx") return "zip";
  if (ext == ".lzh" || ext == ".lha" || ext == ".lzs" || ext == ".pma") return "lzh";
  if (ext == ".arj") return "arj";
  if (ext == ".arc" || ext == ".pak") return "arc";
  if (ext.size() == 4 && ext[1] == 'a' && isdigit(static_cast<unsigned char>(ext[2])) &&
      isdigit(static_cast<unsigned char>(ext[3])))
    return "";  // a later ARJ volume: read with its first
  std::string head = slurp(p.string()).substr(0, 8);
  if (head.size() >= 4 && head[0] == 'P' && head[1] == 'K') return "zip";
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x60 && static_cast<unsigned char>(head[1]) == 0xEA)
    return "arj";
  if (head.size() >= 7 && head[2] == '-' && head[3] == 'l' && head[6] == '-') return "lzh";
  if (head.size() >= 2 && head[0] == 0x1A && head[1] > 0 && head[1] < 0x20) return "arc";
  return "";
}

struct Counts {
  int archives = 0, listed = 0, members = 0, exact = 0, refused = 0, missed = 0, unchecked = 0, wrong = 0;
};

struct Reference {
  enum { none, good, bad } how = none;
  std::string bytes;
  std::string by;
};

// Whether `bytes` have the size and CRC the archive gives for `e`. (A
// failed run gives no bytes: for an empty member only a good run counts.)
bool checked(const std::string& bytes, const arctools::Entry& e) {
  if (!e.crc || bytes.size() != e.size) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return e.crc_bits == 16 ? arctools::crc16_update(0, p, bytes.size()) == *e.crc
                          : arctools::crc32_update(0, p, bytes.size()) == *e.crc;
}

class Corpus {
 public:
  Corpus(std::string tools, bool old_arj, bool verbose)
      : tools_dir_(std::move(tools)), old_arj_(old_arj), verbose_(verbose), runner_(env_) {}

  bool setup() {
    char t[] = "/tmp/archive-corpus-XXXXXX";  // the check's own scratch space
    if (!mkdtemp(t)) return false;
    scratch_ = t;
    return true;
  }
  ~Corpus() {
    std::error_code ec;
    if (!scratch_.empty()) fs::remove_all(scratch_, ec);
  }

  void archive(const fs::path& path, const std::string& format) {
    Counts& c = counts_[format];
    ++c.archives;
    const std::string a = fs::absolute(path).string();
    // The listing, as the door makes it.
    std::string node = fresh("node");
    platform::ToolRun r;
    r.argv = format == "arj" ? std::vector<std::string>{tool("av"), a}
                             : std::vector<std::string>{tool("fv"), a, "/b"};
    r.dir = node;
    r.out = node + "/arcpeek.dat";
    r.max_file_bytes = kDoorMaxBytes;
    r.timeout_ms = kDoorTimeoutMs;
    auto st = runner_.run(r);
    std::string list = slurp(r.out);
    if (st.how == platform::ToolStatus::timed_out) {
      wrong(c, path, "", "the lister timed out");
    } else if (st.ok() && !list.empty()) {
      ++c.listed;
      if (verbose_) std::printf("%s: listed\n", path.string().c_str());
    } else if (verbose_) {
      std::printf("%s: not listed\n", path.string().c_str());
    }
    if (leftovers(node, "arcpeek.dat")) wrong(c, path, "", "the lister left files behind");

    // The members a caller can ask for.
    arctools::Contents cat;
    std::string json = capture({"lsar", "-j", "-nr", "-e", "IBM437", "--", a});
    if (!arctools::parse_lsar(json, cat, 0)) return;
    std::vector<std::string> volumes = {a};
    if (cat.format == "ARJ") join_volumes(a, cat, volumes);
    arctools::close_volumes(cat);
    sevenzip_paths_ = list7z(a, format);
    const std::vector<bool> can_ask = arctools::askable(cat);
    for (std::size_t k = 0; k < cat.entries.size(); ++k) {
      if (!can_ask[k]) continue;
      member(c, path, a, format, cat.entries[k], volumes);
    }
  }

  int report() const {
    std::printf("%-6s %8s %7s %8s %6s %8s %7s %10s %6s\n", "format", "archives", "listed", "members", "exact",
                "refused", "missed", "unchecked", "wrong");
    Counts all;
    bool any_wrong = false;
    for (const char* f : {"zip", "lzh", "arj", "arc"}) {
      auto it = counts_.find(f);
      Counts c = it == counts_.end() ? Counts{} : it->second;
      std::printf("%-6s %8d %7d %8d %6d %8d %7d %10d %6d\n", f, c.archives, c.listed, c.members, c.exact, c.refused,
                  c.missed, c.unchecked, c.wrong);
      all.archives += c.archives, all.listed += c.listed, all.members += c.members, all.exact += c.exact;
      all.refused += c.refused, all.missed += c.missed, all.unchecked += c.unchecked, all.wrong += c.wrong;
      any_wrong = any_wrong || c.wrong > 0;
    }
    std::printf("%-6s %8d %7d %8d %6d %8d %7d %10d %6d\n", "all", all.archives, all.listed, all.members, all.exact,
                all.refused, all.missed, all.unchecked, all.wrong);
    return any_wrong ? 1 : 0;
  }

 private:
  std::string tool(const std::string& name) const { return tools_dir_ + "/" + name; }

  std::string fresh(const char* stem) {
    std::string d = scratch_ + "/" + stem + "-" + std::to_string(++fresh_);
    fs::create_directories(d);
    return d;
  }

  // Whether `dir` holds anything but `allowed`; empties it.
  static bool leftovers(const std::string& dir, const std::string& allowed) {
    bool any = false;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (!platform::same_name(e.path().filename().string(), allowed)) any = true;
    fs::remove_all(dir, ec);
    return any;
  }

  // A program's standard output (a reference decoder's, unconfined but in scratch space).
  std::string capture(std::vector<std::string> argv, platform::ToolStatus* status = nullptr) {
    auto where = runner_.find(argv[0]);
    if (!where) {
      if (status) *status = {};
      return "";
    }
    argv[0] = *where;
    std::string dir = fresh("ref");
    platform::ToolRun r;
    r.argv = argv;
    r.dir = dir;
    r.out = dir + "/.out";
    r.timeout_ms = kDoorTimeoutMs;
    auto st = runner_.run(r);
    if (status) *status = st;
    std::string text = slurp(r.out);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return text;
  }

  void join_volumes(const std::string& first, arctools::Contents& cat, std::vector<std::string>& volumes) {
    fs::path p(first);
    for (int n = 1; n <= 99 && !cat.entries.empty() && cat.entries.back().continues; ++n) {
      char ext[16];
      std::snprintf(ext, sizeof ext, ".a%02d", n);
      std::string found;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(p.parent_path(), ec))
        if (platform::same_name(e.path().filename().string(), p.stem().string() + ext)) found = e.path().string();
      if (found.empty()) break;
      std::string json = capture({"lsar", "-j", "-nr", "-e", "IBM437", "--", found});
      if (!arctools::parse_lsar(json, cat, static_cast<int>(volumes.size()))) break;
      volumes.push_back(found);
    }
  }

  // 7-Zip's paths of an archive, separators as '/', with how often each occurs.
  std::map<std::string, std::pair<std::string, int>> list7z(const std::string& a, const std::string& format) {
    std::map<std::string, std::pair<std::string, int>> m;
    if (format == "arc") return m;
    std::vector<std::string> argv = {"7zz", "l", "-slt", "-ba", "-p-"};
    if (format == "zip") argv.push_back("-mcp=437");
    argv.insert(argv.end(), {"--", a});
    std::istringstream in(capture(argv));
    for (std::string l; std::getline(in, l);) {
      if (l.rfind("Path = ", 0) != 0) continue;
      std::string path = l.substr(7), key = path;
      std::replace(key.begin(), key.end(), '\\', '/');
      auto& slot = m[key];
      slot.first = path;
      ++slot.second;
    }
    return m;
  }

  Reference reference(const std::string& a, const std::string& format, const arctools::Entry& e,
                      const std::vector<std::string>& volumes) {
    Reference ref;
    platform::ToolStatus st;
    std::string utf8 = arctools::utf8_text(e.name);
    std::string key = utf8;
    std::replace(key.begin(), key.end(), '\\', '/');
    if (e.parts > 1) {
      // ARJ joins the volumes itself.
      std::string dir = fresh("join");
      platform::ToolRun r;
      auto where = runner_.find("arj");
      if (!where) return ref;
      r.argv = {*where, "e", "-v", "-y", "-+", "--", a, std::string(arctools::base_name(e.name))};
      r.dir = dir;
      r.timeout_ms = kDoorTimeoutMs;
      st = runner_.run(r);
      ref.by = "arj";
      ref.how = st.ok() ? Reference::good : Reference::bad;
      ref.bytes = slurp(dir + "/" + std::string(arctools::base_name(e.name)));
      std::error_code ec;
      fs::remove_all(dir, ec);
      return ref;
    }
    auto it = sevenzip_paths_.find(key);
    if (it != sevenzip_paths_.end() && it->second.second == 1 &&
        it->second.first.find_first_of("*?[") == std::string::npos) {
      std::vector<std::string> argv = {"7zz", "e", "-so", "-p-"};
      if (format == "zip") argv.push_back("-mcp=437");
      argv.insert(argv.end(), {"--", a, it->second.first});
      ref.bytes = capture(argv, &st);
      // 7-Zip fails alike on a CRC error and on a method it lacks (many
      // LZH ones), and on trouble after the entry (a cut-off archive): only
      // its good bytes count, the next reference decides the rest.
      if (st.ok() || (!ref.bytes.empty() && checked(ref.bytes, e))) {
        ref.by = "7zz";
        ref.how = Reference::good;
        return ref;
      }
    }
    // lhasa (an LZH) and unzip (a ZIP) read some methods and layouts the
    // others do not; their bytes count when they match the archive's size and CRC.
    std::string path = utf8;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (format == "lzh" && path.find_first_of("*?[") == std::string::npos) {
      std::string lower = path;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (const std::string& name : {path, lower}) {
        ref.bytes = capture({"lha", "-pq", a, name}, &st);
        if ((st.ok() || !ref.bytes.empty()) && checked(ref.bytes, e)) {
          ref.by = "lhasa";
          ref.how = Reference::good;
          return ref;
        }
      }
    }
    if (format == "zip" && path.find_first_of("*?[\\") == std::string::npos && !path.empty() && path[0] != '-') {
      ref.bytes = capture({"unzip", "-p", "-qq", "--", a, path}, &st);
      if ((st.ok() || !ref.bytes.empty()) && checked(ref.bytes, e)) {
        ref.by = "unzip";
        ref.how = Reference::good;
        return ref;
      }
    }
    if (format == "arc") {
      ref.bytes = capture({"nomarch", "-pU", "--", a, e.name}, &st);
      if (st.ok() && ref.bytes.size() == e.size) {
        ref.by = "nomarch";
        ref.how = Reference::good;
        return ref;
      }
    }
    const std::string& vol = volumes[static_cast<std::size_t>(e.volume)];
    ref.bytes = capture({"unar", "-q", "-nr", "-o", "-", "-i", "--", vol, std::to_string(e.index)}, &st);
    if (st.how != platform::ToolStatus::exited) return Reference{};
    // lsar's test of that one entry; its exit status also tells of trouble
    // after the entry (a cut-off end), so its count of entries passed decides.
    std::string test = capture({"lsar", "-t", "-nr", "-i", "--", vol, std::to_string(e.index)});
    ref.by = "unar";
    ref.how = test.find("\n1 passed, 0 failed.") != std::string::npos && ref.bytes.size() == e.size
                  ? Reference::good
                  : Reference::bad;
    return ref;
  }

  void member(Counts& c, const fs::path& path, const std::string& a, const std::string& format,
              const arctools::Entry& e, const std::vector<std::string>& volumes) {
    ++c.members;
    const std::string asked = platform::dos_upper(arctools::base_name(e.name));
    std::string dir = fresh("member");
    platform::ToolRun r;
    std::string ext = lower(path.extension().string());
    if (format == "arj" && old_arj_) {
      auto where = runner_.find("arj");
      r.argv = {where.value_or("arj"), "e", "-+", "-y", "--", a, asked};
    } else if (format == "arj") {
      r.argv = {tool("av"), "e", a, asked};
    } else if (format == "zip") {
      r.argv = {tool("pkunzip"), "-o", a, asked};
    } else if (format == "arc") {
      r.argv = {tool("pkxarc"), "-r", a, asked};
    } else {
      r.argv = {tool("lharc"), "e", a, asked};
    }
    r.dir = dir;
    r.max_file_bytes = kDoorMaxBytes;
    r.timeout_ms = kDoorTimeoutMs;
    auto st = runner_.run(r);
    // The door takes the member by its name in any letter case.
    std::string got;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(dir, ec))
      if (platform::same_name(f.path().filename().string(), asked)) got = f.path().string();
    bool shown = !got.empty() && st.how == platform::ToolStatus::exited;
    std::string bytes = shown ? slurp(got) : "";
    if (shown && bytes.size() >= kDoorMaxBytes) shown = false;  // the door refuses what reaches the limit
    bool left = leftovers(dir, shown ? fs::path(got).filename().string() : std::string("\x01"));
    if (st.how == platform::ToolStatus::timed_out) return wrong(c, path, asked, "timed out");
    if (left) return wrong(c, path, asked, "files left behind");
    // A member that goes on in a volume that is not there has no true
    // bytes to compare with (a decoder may give its first part).
    Reference ref;
    if (e.incomplete)
      ref = {Reference::bad, "", "its missing volume"};
    else
      ref = reference(a, format, e, volumes);
    if (!shown) {
      if (ref.how == Reference::good) {
        ++c.missed;
        note(path, asked, "missed (" + ref.by + " decodes it), exit " + std::to_string(st.code));
      } else {
        ++c.refused;
        note(path, asked, "refused, exit " + std::to_string(st.code));
      }
      return;
    }
    if (ref.how == Reference::none) {
      ++c.unchecked;
      note(path, asked, "unchecked");
    } else if (ref.how == Reference::bad) {
      wrong(c, path, asked, "shown, but " + ref.by + " finds it damaged");
    } else if (ref.bytes != bytes) {
      wrong(c, path, asked,
            "shown as " + std::to_string(bytes.size()) + " bytes, " + ref.by + " gives " +
                std::to_string(ref.bytes.size()));
    } else {
      ++c.exact;
      note(path, asked, "exact");
    }
  }

  void wrong(Counts& c, const fs::path& path, const std::string& member, const std::string& why) {
    ++c.wrong;
    std::printf("WRONG %s%s%s: %s\n", path.string().c_str(), member.empty() ? "" : " ", member.c_str(), why.c_str());
  }

  void note(const fs::path& path, const std::string& member, const std::string& what) {
    if (verbose_) std::printf("%s %s: %s\n", path.string().c_str(), member.c_str(), what.c_str());
  }

  std::string tools_dir_;
  bool old_arj_, verbose_;
  platform::ProcessEnvironment env_;
  platform::RealToolRunner runner_;
  std::string scratch_;
  int fresh_ = 0;
  std::map<std::string, Counts> counts_;
  std::map<std::string, std::pair<std::string, int>> sevenzip_paths_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string tools = WC_ARCTOOLS_DIR, dir;
  bool old_arj = false, verbose = false;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--tools" && k + 1 < argc)
      tools = argv[++k];
    else if (a == "--old-arj")
      old_arj = true;
    else if (a == "-v")
      verbose = true;
    else if (dir.empty() && !a.empty() && a[0] != '-')
      dir = a;
    else
      dir.clear(), k = argc;
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: archive-corpus [--tools DIR] [--old-arj] [-v] DIR\n");
    return 2;
  }
  tools = fs::absolute(tools).string();
  // The stand-ins find their decoders on PATH, as under the door.
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (tools + ":" + path).c_str(), 1);

  Corpus corpus(tools, old_arj, verbose);
  if (!corpus.setup()) {
    std::fprintf(stderr, "archive-corpus: no scratch directory\n");
    return 2;
  }
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::string format = format_of(f);
    if (!format.empty()) corpus.archive(f, format);
  }
  std::fflush(stdout);
  return corpus.report();
}
