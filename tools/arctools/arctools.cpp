/*
 * Lists an archive, or extracts one member of it into the current directory, by running decoders
 * found on PATH. The tool name given to run() chooses the role, while the first bytes of the
 * archive choose the decoder. An extraction takes two decoder runs: the first gives a listing that
 * is parsed into stored names, the second writes the first matching member to a temporary file.
 * That file gets the member's name only after a good run, so a failed one leaves no partial member
 * under that name.
 */
#include "tools/arctools/arctools.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace arctools {

namespace {

// Applies to each decoder run, so an extraction, which makes two, may take nearly 120 seconds.
constexpr int kTimeoutMs = 60000;

// A file that cannot be opened gives "", just as an empty one does.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    // A CR kept here would spoil the match of the entry patterns, which run to the end of the
    // line.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    v.push_back(l);
  }
  return v;
}

// Either separator counts, so "A\B/C.TXT" gives "C.TXT"; a name that ends in one gives "".
std::string base_name(const std::string& stored) {
  std::size_t cut = stored.find_last_of("/\\");
  return cut == std::string::npos ? stored : stored.substr(cut + 1);
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A temporary file made by us (never one planted in its place); "" on failure.
std::string temp_file(const std::string& dir, const char* stem) {
  std::string t = dir + "/." + stem + "-XXXXXX";
  // mkstemp writes the chosen name over the six X's in place, so it needs the writable buffer.
  int fd = mkstemp(t.data());
  if (fd < 0) return "";
  close(fd);
  return t;
}

std::string temp_dir() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

struct Runner {
  platform::ToolRunner& tools;
  platform::Console& con;

  // Runs `prog args...` with its output into `out`; the status.
  platform::ToolStatus run(const std::string& prog, std::vector<std::string> args, const std::string& out) {
    auto where = tools.find(prog);
    if (!where) {
      con.err(prog + ": not found on PATH\n");
      return {};
    }
    platform::ToolRun r;
    r.argv = {*where};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.out = out;
    r.timeout_ms = kTimeoutMs;
    r.own_group = false;  // a time-out of our own caller reaches it too
    return tools.run(r);
  }

  // The text a tool writes, or nothing when it could not run.
  std::optional<std::string> capture(const std::string& prog, std::vector<std::string> args) {
    std::string tmp = temp_file(temp_dir(), "arclist");
    if (tmp.empty()) return std::nullopt;
    auto st = run(prog, std::move(args), tmp);
    std::string text = slurp(tmp);
    unlink(tmp.c_str());
    // An error exit does not discard the text: a damaged archive still shows what the tool could
    // list.
    if (st.how == platform::ToolStatus::not_started || st.how == platform::ToolStatus::timed_out)
      return std::nullopt;
    return text;
  }
};

// An argument for unzip that matches `name` only: its wildcards escaped.
std::string zip_pattern(const std::string& name) {
  std::string p;
  for (char c : name) {
    if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') p += '\\';
    p += c;
  }
  return p;
}

}  // namespace

// The LZH test must come before the ARC one: an LZH header may also start with 0x1A and a byte
// below 0x20, and only the "-lh5-" kind of mark from byte 2 tells them apart. A short file fails
// the length tests, whatever the zeroed buffer holds.
Kind sniff(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  unsigned char b[8] = {};
  f.read(reinterpret_cast<char*>(b), sizeof b);
  auto n = f.gcount();
  if (n >= 4 && b[0] == 'P' && b[1] == 'K' && b[2] < 9 && b[3] < 9) return Kind::zip;
  if (n >= 2 && b[0] == 0x60 && b[1] == 0xEA) return Kind::arj;
  if (n >= 7 && b[2] == '-' && b[3] == 'l' && (b[4] == 'h' || b[4] == 'z') && b[6] == '-') return Kind::lzh;
  if (n >= 2 && b[0] == 0x1A && b[1] < 0x20) return Kind::arc;
  return Kind::unknown;
}

// Lines of another shape, such as headings and totals, are skipped. "-rw-a-- 2.0 fat 120 t- defN
// 26-Jan-02 10:15 DOCS/A.TXT" gives "DOCS/A.TXT". Just one blank is taken before the name, so a
// name's own leading blanks survive.
std::vector<std::string> zip_names(const std::string& text) {
  // zipinfo: mode, version, system, size, type, method, date, time, name
  static const std::regex entry(
      R"(^(\S{7,10})\s+\d+\.\d+\s+\S+\s+\d+\s+\S\S\s+\S+\s+\d\d-\w{3}-\d\d\s+\d\d:\d\d (.+)$)");
  std::vector<std::string> v;
  for (const std::string& l : text_lines(text)) {
    std::smatch m;
    if (!std::regex_match(l, m, entry)) continue;
    std::string mode = m[1], name = m[2];
    if (mode[0] == 'l' || mode[0] == 'd' || name.back() == '/') continue;
    v.push_back(name);
  }
  return v;
}

// Both stamps are five characters wide after the day and its blank: "15:35", or a blank and
// "2026". The month is a group too, which makes the name the third.
std::vector<std::string> lzh_names(const std::string& text) {
  // lhasa v: permissions ... stamp ("Dec 23 15:35" or "Dec 23  2026") name
  static const std::regex entry(
      R"(^(\S+)\s.*\s(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-9]\d (?: \d{4}|\d\d:\d\d) (.+)$)");
  std::vector<std::string> v;
  for (const std::string& l : text_lines(text)) {
    std::smatch m;
    if (!std::regex_match(l, m, entry)) continue;
    std::string perm = m[1], name = m[3];
    if (perm[0] == 'l' || perm[0] == 'd' || name.back() == '/' || name.find(" -> ") != std::string::npos)
      continue;
    v.push_back(name);
  }
  return v;
}

std::vector<std::string> arc_names(const std::string& text) {
  // nomarch -l: the name padded with blanks, a tab, then size and date
  std::vector<std::string> v;
  for (const std::string& l : text_lines(text)) {
    // Heading lines without a tab drop out here; "A.TXT   " before a tab becomes "A.TXT".
    std::size_t tab = l.find('\t');
    if (tab == std::string::npos) continue;
    std::string name = l.substr(0, tab);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) v.push_back(name);
  }
  return v;
}

// CRs are dropped first, so "a\r\n" and "a\n" both give "a\r\n". An escape byte in a member name
// becomes '?', and bytes from 128 up pass unchanged.
std::string caller_text(const std::string& raw) {
  std::string out;
  out.reserve(raw.size() + raw.size() / 16);
  for (char ch : raw) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\r') continue;
    if (c == '\n')
      out += "\r\n";
    else if ((c < 32 && c != '\t') || c == 127)
      out += '?';
    else
      out += ch;
  }
  return out;
}

int run(const std::string& tool, const std::vector<std::string>& args, platform::Console& con,
        platform::ToolRunner& tools) {
  Runner r{tools, con};
  const bool lister = tool == "fv" || tool == "av";

  std::vector<std::string> plain;  // the arguments that are not the tools' options
  // Extractor options count only before the first plain argument: "-o A.ZIP -X" leaves "A.ZIP" and
  // "-X", so a member name may start with a dash.
  for (const std::string& a : args)
    if (!(lister ? (a == "/b" || a == "/B") : (plain.empty() && !a.empty() && (a[0] == '-' || a == "e"))))
      plain.push_back(a);
  if (lister ? plain.size() != 1 : plain.size() != 2) {
    if (lister)
      con.err("usage: " + tool + " ARCHIVE" + (tool == "fv" ? " [/b]" : "") + "\n");
    else
      con.err("usage: " + tool + (tool == "lharc" ? " e" : tool == "pkxarc" ? " [-r]" : " [-o]") +
              " ARCHIVE NAME\n");
    return kUsage;
  }

  std::error_code ec;
  // The full path starts with a slash, so no decoder can take it for an option. Should absolute()
  // fail, the empty path is turned away by the next test.
  const std::string archive = std::filesystem::absolute(plain[0], ec).string();
  if (!std::filesystem::is_regular_file(archive, ec)) {
    con.err(tool + ": cannot open " + plain[0] + "\n");
    return kBadArchive;
  }
  // Content outranks the tool name: pkunzip given an LZH archive runs lhasa. The tool name decides
  // only when the bytes tell nothing.
  Kind kind = sniff(archive);
  if (kind == Kind::unknown)
    kind = tool == "av" ? Kind::arj : tool == "pkxarc" ? Kind::arc : tool == "lharc" ? Kind::lzh : Kind::zip;

  if (lister) {
    std::optional<std::string> text;
    switch (kind) {
      case Kind::zip: text = r.capture("unzip", {"-l", archive}); break;
      case Kind::arj: text = r.capture("arj", {"v", "-+", "--", archive}); break;
      case Kind::lzh: text = r.capture("lhasa", {"v", archive}); break;
      case Kind::arc: text = r.capture("nomarch", {"-lvU", archive}); break;
      case Kind::unknown: break;
    }
    if (!text) return kFailed;
    // The caller sees the archive by its name, not where it sits on this machine.
    std::string shown = upper(base_name(plain[0]));
    // The loop ends because each replacement removes slashes: the full path has at least one, the
    // base name none.
    for (std::size_t p; (p = text->find(archive)) != std::string::npos;) text->replace(p, archive.size(), shown);
    // The listing starts on a line of its own, below the door's rule.
    con.out("\r\n" + caller_text(*text));
    return kOk;
  }

  if (kind == Kind::arj) {
    con.err(tool + ": " + plain[0] + " is an ARJ archive: use arj\n");
    return kBadArchive;
  }
  const std::string& wanted = plain[1];
  std::optional<std::string> names;
  switch (kind) {
    case Kind::zip: names = r.capture("unzip", {"-Z", archive}); break;
    case Kind::lzh: names = r.capture("lhasa", {"v", archive}); break;
    case Kind::arc: names = r.capture("nomarch", {"-lU", archive}); break;
    default: break;
  }
  if (!names) return kFailed;
  // The decoders are given the name as stored, path and letter case included, so the caller's bare
  // name must first be looked up here.
  std::vector<std::string> entries =
      kind == Kind::zip ? zip_names(*names) : kind == Kind::lzh ? lzh_names(*names) : arc_names(*names);
  std::string stored;
  // With "A/X.TXT" and "B/X.TXT" stored, asking for "X.TXT" gives the one listed first.
  for (const std::string& e : entries)
    if (platform::same_name(base_name(e), wanted)) {
      stored = e;
      break;
    }
  // Empty can only mean no match, as the parsers never return an empty name.
  if (stored.empty()) {
    con.err(tool + ": " + wanted + " is not in " + plain[0] + "\n");
    return kNoMember;
  }

  // The member goes to a file of our own making, then takes its name.
  std::string tmp = temp_file(".", "extract");
  // Made in the current directory, not in TMPDIR, so that the later rename stays within one file
  // system.
  if (tmp.empty()) {
    con.err(tool + ": cannot write in the current directory\n");
    return kFailed;
  }
  platform::ToolStatus st;
  switch (kind) {
    case Kind::zip: st = r.run("unzip", {"-p", "-qq", archive, zip_pattern(stored)}, tmp); break;
    case Kind::lzh: st = r.run("lhasa", {"pq", archive, stored}, tmp); break;
    case Kind::arc: st = r.run("nomarch", {"-pU", archive, stored}, tmp); break;
    default: break;
  }
  // A tool that meets the file-size limit may stop writing there and still
  // report success: a member that reaches the limit may be cut short.
  struct rlimit lim;
  struct stat got;
  // A size equal to the limit already counts, since the file cannot grow past it: under a limit of
  // 1000 bytes, 999 passes and 1000 does not.
  bool cut = getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && stat(tmp.c_str(), &got) == 0 &&
             static_cast<rlim_t>(got.st_size) >= lim.rlim_cur;
  if (!st.ok() || cut) {
    unlink(tmp.c_str());
    // A decoder killed by SIGXFSZ hit the same limit, so both cases give the same answer.
    if (cut || (st.how == platform::ToolStatus::signalled && st.code == SIGXFSZ)) {
      con.err(tool + ": " + wanted + " is larger than the file-size limit\n");
      return kTooLarge;
    }
    con.err(tool + ": " + wanted + " could not be extracted\n");
    return kFailed;
  }
  // The file takes the stored letter case, not the caller's, and rename replaces a file already
  // there.
  std::string target = base_name(stored);
  if (rename(tmp.c_str(), target.c_str()) != 0) {
    unlink(tmp.c_str());
    con.err(tool + ": cannot create " + target + "\n");
    return kFailed;
  }
  // The mask can be read only by setting it, so it is put back at once. mkstemp made the file
  // private to its owner; a mask of 022 now gives 0644.
  mode_t mask = umask(0);
  umask(mask);
  chmod(target.c_str(), 0666 & ~mask);
  return kOk;
}

}  // namespace arctools
