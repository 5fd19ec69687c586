#include "straychk/straychk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <optional>

#include "hostdata/catalogue.h"
#include "hostdata/makewild.h"
#include "hostdata/records.h"
#include "platform/dospath.h"
#include "platform/hostfile.h"

namespace straychk {

namespace {

constexpr const char* kNoFilearea = "\a\n\nCannot open FILEAREA.DAT.\nRun from WC Home Node.";
constexpr const char* kNoMakewild = "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node.";
constexpr const char* kInsufMemory = "\nInsuf. memory.";
constexpr const char* kNoNameMemory = "Insufficient Memory.";
constexpr const char* kNoDirMemory = "\nOut of memory2.";

// A DOS file name is one component: a name holding a separator or a drive
// colon cannot lie in the area's directory, and must not lead elsewhere.
bool plain_name(const std::string& name) {
  return name.find_first_of("\\/:") == std::string::npos;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }


// Calls `each` with the name of every ordinary file of the Linux directory
// `dir`: a regular file, or a link to one, whose name does not begin with a
// dot. False when the directory cannot be read.
template <typename F>
bool ordinary_files(const std::string& dir, F each) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;  // hidden, and . and ..
    if (e->d_type != DT_REG) {
      if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
      struct stat st;
      if (fstatat(dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    each(e->d_name);
  }
  closedir(d);
  return true;
}

// Takes `entries` x `each` bytes from the budget `avail`; false when they do not fit.
bool take(std::uint64_t& avail, std::uint64_t entries, std::uint64_t each) {
  if (entries > avail / each) return false;
  avail -= entries * each;
  return true;
}

}  // namespace

std::optional<platform::HostFile> Straychk::open_host(const std::string& dospath) {
  return platform::open_host(sys_.paths, dospath);
}

bool Straychk::present(std::size_t area) {
  const std::string& dir = areapath[area];
  std::optional<std::string> path;
  if (dir.empty() || is_separator(dir.back())) {
    // The name is one more component of the area's directory, which is
    // resolved once for the run.
    AreaDir& d = areadir[area];
    if (!d.tried) {
      d.where = sys_.paths.resolve_dir(dir);
      d.tried = true;
    }
    if (d.where) path = sys_.paths.resolve_in(*d.where, fname);
  } else {
    path = sys_.paths.resolve(temp1);
  }
  return path && platform::HostFile::open(*path).has_value();
}

std::optional<std::vector<hostdata::arec>> Straychk::read_areas(std::uint64_t& avail) {
  auto fa = open_host("filearea.dat");
  if (!fa) {
    sys_.console.out(kNoFilearea);
    return std::nullopt;
  }
  // The table is sized from the file before it is read.
  if (!take(avail, fa->length() / hostdata::arec::kSize, kAreaEntryBytes)) {
    sys_.console.out(kInsufMemory);
    return std::nullopt;
  }
  return hostdata::read_area_list(*fa);
}

std::optional<std::string> Straychk::database_path() {
  auto db =
      hostdata::database_path(sys_.paths, hostdata::makewild::kFileDbDir, "ALLFILES.DAT", kNoMakewild);
  if (!db.path) sys_.console.out(db.error);
  return db.path;
}

int Straychk::main() {
  tf = 0;
  nt = 0;
  sys_.console.clear_screen();
  try {
    if (const int rc = pass1(); rc != 0) return rc;
  } catch (const std::bad_alloc&) {
    sys_.console.out(kInsufMemory);
    return 1;
  }
  return uncat();
}

int Straychk::pass1() {
  platform::Console& con = sys_.console;
  std::uint64_t avail = sys_.free_memory();
  auto areas = read_areas(avail);
  if (!areas) return 1;
  areapath.clear();
  areapath.reserve(areas->size());
  for (auto& a : *areas) areapath.push_back(a.pathname);
  areadir.assign(areapath.size(), AreaDir{});

  auto dbpath = database_path();
  if (!dbpath) return 1;
  filespecpath = *dbpath;
  auto db = open_host(filespecpath);
  if (!db) {
    con.out("Problem opening ALLFILES.DAT\n");
    return 1;
  }
  con.out("These files are not where WILDCAT has them catalogued:\n\n");

  hostdata::CatalogueScan scan(*db);
  hostdata::FileRecord record;
  const std::string none;
  while (scan.next(record)) {
    ++tf;
    fname = record.szFileName;
    const std::uint16_t ii = record.cFileArea;
    const bool named = ii >= 1 && ii <= areapath.size();
    const std::string& dir = named ? areapath[ii - 1u] : none;
    if (named && plain_name(fname)) {
      temp1 = dir;
      temp1 += fname;
      if (present(ii - 1u)) continue;
    }
    con.out(platform::strprintf("\n%-12s\t  WC Area: %3d\t  WC Dir: %s", fname.c_str(), int{ii},
                                platform::dos_upper(dir).c_str()));
    ++nt;
  }
  db->close();
  std::vector<std::string>().swap(areapath);
  std::vector<AreaDir>().swap(areadir);
  con.out(platform::strprintf("\n\n%llu Files in Database, %llu missing from WC location.\n\n",
                              static_cast<unsigned long long>(tf),
                              static_cast<unsigned long long>(nt)));
  return 0;
}

int Straychk::uncat() {
  oom_message_ = kInsufMemory;
  try {
    return pass2();
  } catch (const std::bad_alloc&) {
    sys_.console.out(oom_message_);
    return 1;
  }
}

int Straychk::pass2() {
  platform::Console& con = sys_.console;
  numrecs = 0;
  found = 0;
  confcount = 0;
  hit = false;

  std::uint64_t avail = sys_.free_memory();
  auto areas = read_areas(avail);
  if (!areas) return 1;
  confarray.clear();
  confarray.reserve(areas->size());
  {
    std::unordered_set<std::string> seen;
    seen.reserve(areas->size());
    for (const auto& a : *areas) {
      std::string thisconf = platform::dos_upper(a.pathname);
      if (!thisconf.empty() && is_separator(thisconf.back())) thisconf.pop_back();
      if (seen.insert(thisconf).second) confarray.push_back(std::move(thisconf));
    }
  }
  confcount = confarray.size();

  auto dbpath = database_path();
  if (!dbpath) return 1;
  filespecpath = *dbpath;
  auto db = open_host(filespecpath);
  if (!db) {
    con.out(platform::strprintf("\a\n\nCannot open %s\nCheck MAKEWILD.", filespecpath.c_str()));
    return 1;
  }

  oom_message_ = kNoNameMemory;
  const std::uint64_t blocks = db->length() / hostdata::FileRecord::kSize;
  if (!take(avail, blocks, kNameEntryBytes)) {
    con.out(kNoNameMemory);
    return 1;
  }
  catnames.clear();
  catnames.reserve(blocks);
  hostdata::CatalogueScan scan(*db);
  hostdata::FileRecord record;
  while (scan.next(record)) {
    catnames.insert(platform::dos_upper(record.szFileName));
    ++numrecs;
  }
  db->close();

  con.out(
      "The following files exist in your up/download Areas\n"
      "but are not in the Wildcat database.\n\n");
  oom_message_ = kNoDirMemory;
  for (const std::string& dir : confarray) {
    if (!search(dir, avail)) {
      con.out(kNoDirMemory);
      return 1;
    }
    if (fnames.empty()) continue;
    for (const DirName& f : fnames) {
      hit = catnames.count(f.upper) != 0;
      if (!hit) con.out(platform::strprintf("  %s\\%s\n", dir.c_str(), f.name.c_str()));
    }
    if (!hit) con.out("\n");
    std::vector<DirName>().swap(fnames);
  }
  return 0;
}

bool Straychk::search(const std::string& dir, std::uint64_t avail) {
  fnames.clear();
  found = 0;
  // "" is the pattern \*.*: the root of the drive we run on.
  std::optional<std::string> where =
      dir.empty() ? std::optional<std::string>(sys_.paths.root_of_current_drive())
                  : sys_.paths.resolve_dir(dir);
  if (!where) return true;
  // The list is refused before it is built when it would not fit: the
  // directory's entries (read once per run) bound its length.
  const std::vector<std::string>* entries = sys_.paths.listing(*where);
  if (!entries || entries->empty()) return true;
  if (!take(avail, entries->size(), kNameEntryBytes)) return false;
  fnames.reserve(entries->size());
  ordinary_files(*where, [this](const char* n) { fnames.push_back({n, platform::dos_upper(n)}); });
  found = fnames.size();
  std::sort(fnames.begin(), fnames.end(), [](const DirName& a, const DirName& b) {
    return a.upper != b.upper ? a.upper < b.upper : a.name < b.name;
  });
  return true;
}

}  // namespace straychk
