#include "arcpeek/archive.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "arctools/volumes.h"
#include "platform/files/dosname.h"
#include "platform/files/hostfile.h"

namespace arcpeek {

namespace {

constexpr int kToolTimeoutMs = 120000;

// Removes `dir` and everything in it. Links inside are removed, never
// followed; a directory a tool made unreadable is opened up first.
void remove_tree(const std::string& dir) {
  std::error_code ec;
  namespace fs = std::filesystem;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(dir, ec);
}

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
  auto where = paths_.resolve_for_create("arcpeek.dat");
  listpath = where ? absolute(*where) : absolute(paths_.base() + "/arcpeek.dat");
  unlink(listpath.c_str());  // a stale one, or a link planted in its place
  if (auto a = paths_.resolve(fname)) archive = absolute(*a);
  auto prog = arj ? tools_.find("AV") : fvpath;
  if (!prog || archive.empty()) return false;  // no listing: the caller is told so
  extract = {*prog, archive};
  if (!arj) extract.push_back("/b");
  if (!make_privdir()) return false;
  run_tool(extract, privdir, listpath, true);
  return true;
}

bool Archive::make_privdir() {
  if (!privdir.empty()) return true;
  std::string tmpl = absolute(paths_.base()) + "/.arcpeek-XXXXXX";
  if (!mkdtemp(tmpl.data())) return false;
  // Searchable, not readable, by others: a tool running as a user of its
  // own reaches its directory inside.
  chmod(tmpl.c_str(), 0711);
  privdir = tmpl;
  return true;
}

platform::ToolStatus Archive::run_tool(const std::vector<std::string>& argv, const std::string& dir,
                                       const std::string& out, bool may_spawn) {
  platform::ToolRun r;
  r.argv = argv;
  r.dir = dir;
  r.out = out;
  r.max_file_bytes = maxbytes;
  r.timeout_ms = kToolTimeoutMs;
  r.abandon = interrupted_;
  r.wake_fds = waiter_.wake_fds();
  r.check_ms = check_ms_;
  platform::Confinement& c = r.confine;
  c.on = true;
  c.write_dir = dir;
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
  std::string tmpl;
  if (make_privdir() && mkdtemp((tmpl = privdir + "/member-XXXXXX").data())) {
    workdir = tmpl;
    auto prog = tools_.find(extract2b[0]);
    if (prog && !archive.empty()) {
      extract2 = extract2b;
      extract2[0] = *prog;
      extract2.push_back(archive);
      extract2.push_back(name);
      // Every extractor is a stand-in that runs a decoder of its own.
      auto st = x.status = run_tool(extract2, workdir, "", true);
      // A tool stopped by a limit may have left a part of the member: none of it is shown.
      std::string got = entry_named(workdir, name);
      if (!got.empty() && (st.how == platform::ToolStatus::exited)) member = workdir + "/" + got;
      x.too_large = st.how == platform::ToolStatus::signalled && st.code == SIGXFSZ;
      if (st.how == platform::ToolStatus::exited) x.tool_code = st.code;
    }
  }
  // A tool that reaches the size limit is stopped there, or may stop
  // writing and still say all went well: either way the member may be cut
  // short, so it is not shown.
  struct stat st;
  if (!member.empty() && lstat(member.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= maxbytes)
    x.too_large = true;
  return x;
}

void Archive::remove_member() {
  if (workdir.empty()) return;
  remove_tree(workdir);
  workdir.clear();
  member.clear();
}

void Archive::cleanup() {
  remove_member();
  if (!privdir.empty()) {
    remove_tree(privdir);
    privdir.clear();
  }
  if (!listpath.empty()) {
    unlink(listpath.c_str());
    listpath.clear();
  }
}

}  // namespace arcpeek
