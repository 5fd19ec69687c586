#include "straychk/straychk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <utility>
#include <new>
#include <optional>

#include "hostdata/catalogue.h"
#include "hostdata/makewild.h"
#include "hostdata/pascal.h"
#include "hostdata/records.h"
#include "platform/files/dosname.h"
#include "platform/files/dospath.h"
#include "platform/files/hostfile.h"
#include "platform/machine/jobs.h"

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

// Presence tests are spread over this many threads at most.
constexpr unsigned kTestThreads = 4;


// Takes `entries` x `each` bytes from the budget `avail`; false when they do not fit.
bool take(std::uint64_t& avail, std::uint64_t entries, std::uint64_t each) {
  if (entries > avail / each) return false;
  avail -= entries * each;
  return true;
}

}  // namespace

// The names of up to 12 bytes in one directory (longer ones are no DOS name a
// catalogue can hold) with their types from the directory itself, matched as
// DosPaths matches a component: the exact name, else the first name in byte
// order that is equal without regard to case. A name that is there is tested
// with one system call: faccessat for reading (and a stat first for a link).
class Straychk::DirTable {
 public:
  // Reads `where`; false when it cannot be listed.
  bool read(const std::string& where) {
    where_ = where;
    DIR* d = opendir(where.c_str());
    if (!d) return false;
    while (const dirent* e = readdir(d)) {
      const std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      entries_.push_back({std::string(n), e->d_type});
    }
    closedir(d);
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    exact_ = NameTable(entries_.size());
    upper_ = NameTable(entries_.size());
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].name.size() > NameTable::kMaxName) continue;
      exact_.insert(entries_[i].name, i);
      upper_.insert(platform::dos_upper(entries_[i].name), i);  // the first in byte order stays
    }
    return true;
  }
  // A handle of the directory to test entries through (-1 when it cannot be
  // opened: they are then tested by path); the caller closes it.
  int open() const { return ::open(where_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

  struct Entry {
    std::string name;
    unsigned char type;  // as the directory gives it (DT_REG, DT_LNK, DT_UNKNOWN, ...)
  };
  // Every entry but . and .., in byte order.
  const std::vector<Entry>& entries() const { return entries_; }

  // Whether an entry is a regular file or a link to one; `fd` from open().
  bool regular(const Entry& e, int fd = -1) const {
    if (e.type == DT_REG) return true;
    if (e.type != DT_LNK && e.type != DT_UNKNOWN) return false;
    struct stat st;
    return fstatat(at(fd), path(e, fd).c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
  }

  // Whether `name` is an entry that opens for reading as a regular file.
  // Safe to call from several threads at once.
  bool present(std::string_view name, int fd) const {
    std::uint32_t i = exact_.find(name);
    if (i == NameTable::kNone) i = upper_.find(platform::dos_upper(name));
    if (i == NameTable::kNone) return false;
    const Entry& e = entries_[i];
    return regular(e, fd) && faccessat(at(fd), path(e, fd).c_str(), R_OK, AT_EACCESS) == 0;
  }

 private:
  static int at(int fd) { return fd >= 0 ? fd : AT_FDCWD; }
  std::string path(const Entry& e, int fd) const { return fd >= 0 ? e.name : where_ + "/" + e.name; }

  std::string where_;
  std::vector<Entry> entries_;
  NameTable exact_, upper_;
};

Straychk::Straychk(platform::System& sys) : sys_(sys) {}
Straychk::~Straychk() = default;

std::size_t Straychk::dir_table(const std::string& where) {
  auto it = dir_index_.find(where);
  std::size_t index = kNoTable;
  if (it != dir_index_.end()) {
    index = it->second;
  } else {
    auto t = std::make_unique<DirTable>();
    if (t->read(where)) {
      index = dirs_.size();
      dirs_.push_back(std::move(t));
    }
    dir_index_.emplace(where, index);
  }
  return index;
}

void Straychk::read_tables(const std::vector<std::string>& wheres) {
  std::vector<std::string> fresh;
  for (const std::string& w : wheres)
    if (dir_index_.emplace(w, kNoTable).second) fresh.push_back(w);
  std::vector<std::unique_ptr<DirTable>> read(fresh.size());
  std::vector<std::uint8_t> ok(fresh.size());
  const unsigned jobs = platform::job_count(kTestThreads);
  platform::run_jobs(jobs, [&](unsigned j) {
    for (std::size_t i = fresh.size() * j / jobs; i < fresh.size() * (j + 1) / jobs; ++i) {
      read[i] = std::make_unique<DirTable>();
      ok[i] = read[i]->read(fresh[i]);
    }
  });
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (!ok[i]) continue;
    dir_index_[fresh[i]] = dirs_.size();
    dirs_.push_back(std::move(read[i]));
  }
}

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
      if (d.where) d.table = dir_table(*d.where);
    }
    if (d.where && d.table != kNoTable) {
      const int fd = dirs_[d.table]->open();
      const bool there = dirs_[d.table]->present(fname, fd);
      if (fd >= 0) ::close(fd);
      return there;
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

  // Every record is read first and the presence tests are made area by
  // area (so each directory's names and entries are at hand while its files
  // are tested); the missing files are then listed in catalogue order.
  struct Record {
    std::array<char, 12> name;
    std::uint8_t len;
    bool missing;
    std::uint16_t area;
  };
  std::vector<Record> records;
  records.reserve(static_cast<std::size_t>(db->length() / hostdata::FileRecord::kSize));
  {
    hostdata::CatalogueScan scan(*db);
    hostdata::Bytes block;
    std::uint64_t block_no = 0;
    while (scan.next(block, block_no)) {
      const hostdata::ByteReader r(block);
      const std::string_view name = hostdata::strpas2view(
          r.field(hostdata::FileRecord::kFileName, hostdata::FileRecord::kFileNameWidth));
      Record& rec = records.emplace_back();
      rec.len = static_cast<std::uint8_t>(std::min(name.size(), rec.name.size()));
      std::copy_n(name.data(), rec.len, rec.name.data());
      rec.area = r.u16(hostdata::FileRecord::kFileArea);
      rec.missing = true;
    }
  }
  db->close();
  {
    // Record numbers by area (a counting sort, keeping catalogue order).
    std::vector<std::uint32_t> first(areapath.size() + 2, 0);
    for (const Record& rec : records) ++first[std::min<std::size_t>(rec.area, areapath.size() + 1)];
    std::uint32_t at = 0;
    for (std::uint32_t& f : first) at += std::exchange(f, at);
    std::vector<std::uint32_t> order(records.size());
    for (std::uint32_t i = 0; i < records.size(); ++i)
      order[first[std::min<std::size_t>(records[i].area, areapath.size() + 1)]++] = i;
    // The directories of the areas, resolved here, then read once each.
    std::vector<std::size_t> table(areapath.size(), kNoTable);
    std::vector<std::string> wheres;
    for (std::size_t a = 0; a < areapath.size(); ++a) {
      const std::string& dir = areapath[a];
      if (first[a + 1] == first[a] || !(dir.empty() || is_separator(dir.back()))) continue;
      AreaDir& d = areadir[a];
      d.where = sys_.paths.resolve_dir(dir);
      d.tried = true;
      if (d.where) wheres.push_back(*d.where);
    }
    if (records.size() >= threaded_from) read_tables(wheres);
    for (std::size_t a = 0; a < areapath.size(); ++a)
      if (areadir[a].where) table[a] = areadir[a].table = dir_table(*areadir[a].where);
    // Files of an area whose directory was read are tested on several
    // threads, each over a run of areas with a handle of the directory at
    // hand; the others (a path joined to the name, a directory that cannot
    // be listed) one by one here.
    auto testable = [&](const Record& rec) {
      return rec.area >= 1 && rec.area <= areapath.size() &&
             plain_name(std::string(rec.name.data(), rec.len));
    };
    const auto n = static_cast<std::uint32_t>(order.size());
    const unsigned jobs = n < threaded_from ? 1u : platform::job_count(kTestThreads);
    platform::run_jobs(jobs, [&](unsigned j) {
      int fd = -1;
      std::size_t open_table = kNoTable;
      for (std::uint32_t k = static_cast<std::uint32_t>(std::uint64_t{n} * j / jobs);
           k < static_cast<std::uint32_t>(std::uint64_t{n} * (j + 1) / jobs); ++k) {
        Record& rec = records[order[k]];
        if (!testable(rec)) continue;
        const std::size_t t = table[rec.area - 1u];
        if (t == kNoTable) continue;
        if (t != open_table) {
          if (fd >= 0) ::close(fd);
          fd = dirs_[t]->open();
          open_table = t;
        }
        rec.missing = !dirs_[t]->present(std::string_view(rec.name.data(), rec.len), fd);
      }
      if (fd >= 0) ::close(fd);
    });
    for (const std::uint32_t i : order) {
      Record& rec = records[i];
      if (!testable(rec) || table[rec.area - 1u] != kNoTable) continue;
      fname.assign(rec.name.data(), rec.len);
      temp1 = areapath[rec.area - 1u];
      temp1 += fname;
      rec.missing = !present(rec.area - 1u);
    }
  }
  const std::string none;
  for (const Record& rec : records) {
    ++tf;
    if (!rec.missing) continue;
    fname.assign(rec.name.data(), rec.len);
    const std::uint16_t ii = rec.area;
    const bool named = ii >= 1 && ii <= areapath.size();
    const std::string& dir = named ? areapath[ii - 1u] : none;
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
  confcount = 0;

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
  catnames = NameTable(blocks);
  {
    hostdata::CatalogueScan scan(*db);
    hostdata::Bytes block;
    std::uint64_t block_no = 0;
    while (scan.next(block, block_no)) {
      const hostdata::ByteReader r(block);
      catnames.insert(platform::dos_upper(hostdata::strpas2view(
                          r.field(hostdata::FileRecord::kFileName, hostdata::FileRecord::kFileNameWidth))),
                      0);
      ++numrecs;
    }
  }
  db->close();

  con.out(
      "The following files exist in your up/download Areas\n"
      "but are not in the Wildcat database.\n\n");
  oom_message_ = kNoDirMemory;
  // Each directory found and read, in order, here; a list that would not
  // fit stops the report at its directory. The lists are then made and
  // compared on several threads, each over a run of directories, and
  // printed in order.
  std::vector<std::size_t> table(confarray.size(), kNoTable);
  std::size_t stop = confarray.size();
  for (std::size_t i = 0; i < confarray.size(); ++i) {
    table[i] = locate(confarray[i]);
    if (table[i] == kNoTable) continue;
    // The list is refused before it is built when it would not fit: the
    // directory's entries bound its length.
    const std::size_t entries = dirs_[table[i]]->entries().size();
    std::uint64_t left = avail;
    if (entries != 0 && !take(left, entries, kNameEntryBytes)) {
      stop = i;
      break;
    }
  }
  std::vector<std::string> text(stop);
  const unsigned jobs = numrecs < threaded_from ? 1u : platform::job_count(kTestThreads);
  platform::run_jobs(jobs, [&](unsigned j) {
    std::vector<DirName> names;
    for (std::size_t i = stop * j / jobs; i < stop * (j + 1) / jobs; ++i) {
      if (table[i] == kNoTable) continue;
      list_dir(*dirs_[table[i]], names);
      bool hit = false;
      for (const DirName& f : names) {
        hit = catnames.contains(f.upper);
        if (!hit) {
          text[i] += "  ";
          text[i] += confarray[i];
          text[i] += '\\';
          text[i] += f.name;
          text[i] += '\n';
        }
      }
      if (!names.empty() && !hit) text[i] += '\n';
    }
  });
  for (const std::string& t : text)
    if (!t.empty()) con.out(t);
  if (stop < confarray.size()) {
    con.out(kNoDirMemory);
    return 1;
  }
  return 0;
}

std::size_t Straychk::locate(const std::string& dir) {
  // "" is the pattern \*.*: the root of the drive we run on.
  std::optional<std::string> where =
      dir.empty() ? std::optional<std::string>(sys_.paths.root_of_current_drive())
                  : sys_.paths.resolve_dir(dir);
  return where ? dir_table(*where) : kNoTable;
}

void Straychk::list_dir(const DirTable& d, std::vector<DirName>& names) const {
  names.clear();
  // Ordinary files: regular files, or links to them, whose names do not
  // begin with a dot.
  for (const DirTable::Entry& e : d.entries())
    if (e.name[0] != '.' && d.regular(e)) names.push_back({e.name, platform::dos_upper(e.name)});
  std::sort(names.begin(), names.end(), [](const DirName& a, const DirName& b) {
    return a.upper != b.upper ? a.upper < b.upper : a.name < b.name;
  });
}

}  // namespace straychk
