#include "arcpeek/archive.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>
#include <system_error>

#include "arctools/volumes.h"
#include "platform/files/dosname.h"
#include "platform/files/hostfile.h"

namespace arcpeek {

namespace {

constexpr int kToolTimeoutMs = 120000;
constexpr const char* kListing = "arcpeek.dat";
constexpr const char* kPrivatePrefix = ".arcpeek-";  // the private directory: .arcpeek-XXXXXX

std::string absolute(const std::string& p) {
  std::error_code ec;
  auto a = std::filesystem::absolute(p, ec);
  return ec ? p : a.lexically_normal().string();
}

}  // namespace

// The entry of `dir` whose name is `name` in any letter case; "" when none.
std::string entry_named(const std::string& dir, const std::string& name) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (platform::same_name(e->d_name, name)) {
        found = e->d_name;
        break;
      }
    closedir(d);
  }
  return found;
}

Archive::Archive(platform::ToolRunner& tools, platform::DosPaths& paths, const platform::Waiter& waiter,
                 std::function<bool()> interrupted, int check_ms)
    : tools_(tools), paths_(paths), waiter_(waiter), interrupted_(std::move(interrupted)), check_ms_(check_ms) {}

platform::NodeLock::State Archive::claim_node(std::string_view line) {
  const std::string node = absolute(paths_.base());
  if (lock_.take(node + "/" + kLockName, line) != platform::NodeLock::State::taken) return lock_.state();
  // Every ARCPEEK takes the lock before it makes anything here: what is
  // here now was left by a call that died.
  if (DIR* d = opendir(node.c_str())) {
    std::vector<std::string> left;
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.rfind(kPrivatePrefix, 0) == 0 || platform::same_name(n, kListing)) left.push_back(n);
    }
    closedir(d);
    for (const std::string& n : left) {
      struct stat st;
      const std::string p = node + "/" + n;
      if (lstat(p.c_str(), &st) != 0) continue;
      // A private directory is a directory, a listing never is.
      const bool priv = n[0] == '.';
      if (priv != S_ISDIR(st.st_mode)) continue;
      if (priv)
        platform::remove_dir(node, n);
      else
        unlink(p.c_str());
      ++stale_removed;
    }
  }
  return lock_.state();
}

bool Archive::recognise(const std::string& fname) {
  goodarc = 0;
  struct Kind {
    const char* ext;
    std::vector<std::string> prefix;
  };
  const Kind kinds[] = {{".ARC", {"PKXARC", "-r"}},
                        {".ARJ", {"AV", "e"}},
                        {".ZIP", {"PKUNZIP", "-o"}},
                        {".LZH", {"LHARC", "e"}}};
  for (const Kind& k : kinds) {
    if (fname.find(k.ext) == std::string::npos) continue;
    goodarc = 1;
    extract2b = extract2 = k.prefix;
    if (k.prefix[0] == "AV") arj = 1;
  }
  return goodarc == 1;
}

// Runs the lister into the listing file.
bool Archive::listing(const std::string& fname, const std::optional<std::string>& fvpath) {
  auto where = paths_.resolve_for_create(kListing);
  listpath = where ? absolute(*where) : absolute(paths_.base() + "/" + kListing);
  unlink(listpath.c_str());  // a stale one, or a link planted in its place
  if (auto a = paths_.resolve(fname)) archive = absolute(*a);
  auto prog = arj ? tools_.find("AV") : fvpath;
  if (!prog || archive.empty()) return false;  // no listing: the caller is told so
  extract = {*prog, archive};
  if (!arj) extract.push_back("/b");
  platform::ToolDir dir;
  if (!make_privdir() || !dir.make(privdir, "list-")) return false;
  run_tool(extract, dir, listpath, true);
  return true;
}

bool Archive::make_privdir() {
  if (privdir.made()) return true;
  if (!privdir.make(absolute(paths_.base()), kPrivatePrefix)) return false;
  // Searchable, not readable, by others: a tool running as a user of its
  // own reaches its directory inside.
  fchmod(privdir.fd(), 0711);
  return true;
}

platform::ToolStatus Archive::run_tool(const std::vector<std::string>& argv, const platform::ToolDir& dir,
                                       const std::string& out, bool may_spawn) {
  platform::ToolRun r;
  r.argv = argv;
  dir.give(r);
  r.out = out;
  r.max_file_bytes = maxbytes;
  r.timeout_ms = kToolTimeoutMs;
  r.abandon = interrupted_;
  r.wake_fds = waiter_.wake_fds();
  r.check_ms = check_ms_;
  platform::Confinement& c = r.confine;
  c.on = true;
  c.read_paths = {archive};
  c.list_dirs = {archive.substr(0, archive.rfind('/'))};  // ARJ looks its archive up there
  if (arj)
    for (const std::string& v : arctools::arj_volumes(archive)) c.read_paths.push_back(v);
  c.may_spawn = may_spawn;
  c.cpu_seconds = kToolTimeoutMs / 1000;
  c.address_space = platform::kToolAddressSpace;
  return tools_.run(r);
}

// Into a fresh directory inside the private one: whatever the archive
// holds (paths, "..", links) lands there and nowhere else.
Archive::Extraction Archive::extract_member(const std::string& name) {
  Extraction x;
  if (make_privdir() && workdir.make(privdir, "member-")) {
    auto prog = tools_.find(extract2b[0]);
    if (prog && !archive.empty()) {
      extract2 = extract2b;
      extract2[0] = *prog;
      extract2.push_back(archive);
      extract2.push_back(name);
      // Every extractor is a stand-in that runs a decoder of its own.
      auto st = x.status = run_tool(extract2, workdir, "", true);
      // A tool that failed, or was stopped by a limit, may have left a part
      // of the member or something else in its place: none of it is shown.
      if (st.ok()) member = workdir.entry_named(name);
      x.too_large = st.how == platform::ToolStatus::signalled && st.code == SIGXFSZ;
      if (st.how == platform::ToolStatus::exited) x.tool_code = st.code;
    }
  }
  // A tool that reaches the size limit is stopped there, or may stop
  // writing and still say all went well: either way the member may be cut
  // short, so it is not shown.
  struct stat st;
  if (!member.empty() && fstatat(workdir.fd(), member.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      static_cast<std::uint64_t>(st.st_size) >= maxbytes)
    x.too_large = true;
  return x;
}

int Archive::open_member() const { return member.empty() ? -1 : workdir.open_file(member); }

void Archive::remove_member() {
  workdir.remove();
  member.clear();
}

void Archive::cleanup() {
  remove_member();
  privdir.remove();
  if (!listpath.empty()) {
    unlink(listpath.c_str());
    listpath.clear();
  }
}

}  // namespace arcpeek
