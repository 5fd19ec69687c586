// Faults around the reports: AREALIST running out of disk (a file size limit
// hit at several points of the list, and a real full file system), and the
// reports reading ALLFILES.DAT while another process appends to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "arealist/arealist.h"
#include "coldlist/coldlist.h"
#include "straychk/straychk.h"
#include "tests/robustness/home.h"
#include "tests/support/program.h"

using robust::Buffer;
using testsupport::slurp;
using testsupport::TempDir;

namespace {

using testsupport::Proc;

// Runs the real AREALIST in `dir` with `env` added and, when `fsize` is not
// 0, no file allowed to grow past `fsize` bytes.
Proc arealist_binary(const std::string& dir, const std::vector<std::string>& env = {},
                     unsigned long fsize = 0) {
  return testsupport::run_program(dir, {testsupport::build_path("arealist/arealist"), "Full/Disk/BBS"},
                                  env, fsize);
}

hostwriter::FileEntry listed_file(int i) {
  hostwriter::FileEntry e;
  e.name = platform::strprintf("F%05d.ZIP", i);
  e.area = static_cast<std::uint16_t>(1 + i % 3);
  e.description = std::string(50, 'd') + e.name;
  e.size = 1000 + i;
  e.date = 33237;
  return e;
}

// MAKEWILD.DAT and FILEAREA.DAT in `home`, the catalogue (3,000 files, a list
// of some 420 KB, more than one write buffer) in `dbdir` as drive D:.
void write_board(const std::string& home, const std::string& dbdir) {
  ASSERT_TRUE(hostwriter::write_file(home + "/MAKEWILD.DAT", hostwriter::makewild({.filedb_dir = "D:\\"})));
  ASSERT_TRUE(hostwriter::write_file(
      home + "/FILEAREA.DAT", hostwriter::filearea({{"One", "1\\"}, {"Two", "2\\"}, {"Three", "3\\"}})));
  std::vector<hostwriter::FileEntry> files;
  for (int i = 0; i < 3000; ++i) files.push_back(listed_file(i));
  ASSERT_TRUE(hostwriter::write_file(dbdir + "/ALLFILES.DAT", hostwriter::allfiles(files)));
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> n;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

const std::vector<std::string> kHomeFiles = {"ALLFILES.BBS", "FILEAREA.DAT", "MAKEWILD.DAT"};

}  // namespace

TEST(ArealistFullDisk, SizeLimitHitAnywhereLeavesTheOldList) {
  TempDir t;
  const std::string home = t.mkdir("home"), db = t.mkdir("db");
  write_board(home, db);
  const std::vector<std::string> env = {"DOSDRIVE_D=" + db};

  // The whole list, to know its size.
  ASSERT_TRUE(hostwriter::write_text(home + "/ALLFILES.BBS", "old list"));
  Proc whole = arealist_binary(home, env);
  ASSERT_EQ(whole.rc, 0) << whole.out;
  const std::string full = slurp(home + "/ALLFILES.BBS");
  const rlim_t size = full.size();
  ASSERT_GT(size, 300000u);

  // A limit in the heading, in the first write buffer, at its end, in the
  // second, and one byte short of the whole list: each fails the same way.
  for (rlim_t limit :
       {rlim_t{1}, rlim_t{4096}, rlim_t{256 * 1024}, rlim_t{256 * 1024 + 1}, size / 2 + 7, size - 1}) {
    SCOPED_TRACE(limit);
    ASSERT_TRUE(hostwriter::write_text(home + "/ALLFILES.BBS", "old list"));
    const Proc p = arealist_binary(home, env, limit);
    EXPECT_EQ(p.rc, 1);
    EXPECT_TRUE(p.out.ends_with("\n\nWriting list...\n\a\n\nCannot write ALLFILES.BBS: File too large.\n"))
        << p.out;
    EXPECT_EQ(slurp(home + "/ALLFILES.BBS"), "old list");
    EXPECT_EQ(names_in(home), kHomeFiles);  // no temporary file left
  }
  // Room for exactly the list: it is written whole.
  const Proc fits = arealist_binary(home, env, size);
  EXPECT_EQ(fits.rc, 0) << fits.out;
  const std::string again = slurp(home + "/ALLFILES.BBS");
  ASSERT_EQ(again.size(), full.size());
  const std::size_t body = full.find("\r\n\r\n  Area 1: ");
  EXPECT_EQ(again.substr(body), full.substr(body));
}

TEST(ArealistFullDisk, RealFullFileSystem) {
  TempDir t;
  const std::string disk = t.mkdir("disk"), db = t.mkdir("db");
  // A 128 KB file system with four inodes: its root and three files.
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=128k,nr_inodes=4") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  write_board(disk, db);
  ASSERT_TRUE(hostwriter::write_text(disk + "/ALLFILES.BBS", "old list"));
  const std::vector<std::string> env = {"DOSDRIVE_D=" + db};

  // No inode left for the new list: it cannot even be created.
  Proc p = arealist_binary(disk, env);
  EXPECT_EQ(p.rc, 1);
  EXPECT_TRUE(p.out.ends_with("\a\n\nCannot create ALLFILES.BBS: No space left on device.\n")) << p.out;
  EXPECT_EQ(p.out.find("Writing list"), std::string::npos) << p.out;
  EXPECT_EQ(slurp(disk + "/ALLFILES.BBS"), "old list");

  // With an inode free, the blocks run out partway through the list.
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=128k,nr_inodes=5"), 0)
      << std::strerror(errno);
  p = arealist_binary(disk, env);
  EXPECT_EQ(p.rc, 1);
  EXPECT_TRUE(
      p.out.ends_with("\n\nWriting list...\n\a\n\nCannot write ALLFILES.BBS: No space left on device.\n"))
      << p.out;
  EXPECT_EQ(slurp(disk + "/ALLFILES.BBS"), "old list");
  EXPECT_EQ(names_in(disk), kHomeFiles);

  // Once there is room, the same run replaces it.
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=2m,nr_inodes=5"), 0);
  p = arealist_binary(disk, env);
  EXPECT_EQ(p.rc, 0) << p.out;
  EXPECT_GT(slurp(disk + "/ALLFILES.BBS").size(), 300000u);
  EXPECT_EQ(names_in(disk), kHomeFiles);
}

namespace {

// The catalogue a writer process builds while the reports read it: a header
// and three files present in their areas, then appended records W00000.ZIP,
// W00001.ZIP, ... in areas 1, 2, 3 in turn, every fifth with one
// continuation block. Each record is written in pieces, so a reader often
// finds a torn record at the end of the file; its last piece holds the area
// number, so a torn record taken for a whole one shows in the wrong area.
struct Appends {
  static constexpr int kInitial = 3;
  static constexpr int kAppended = 1500;
  Buffer start;                     // the file before the writer starts
  Buffer rest;                      // what the writer appends
  std::vector<std::size_t> pieces;  // lengths of the writes that append `rest`
  std::vector<std::uint64_t> ends;  // end offset of each record's own block
  std::vector<std::string> names;   // of each record, in file order
  std::vector<int> areas;           // of each record

  static hostwriter::FileEntry entry(const std::string& name, int area) {
    hostwriter::FileEntry e;
    e.name = name;
    e.area = static_cast<std::uint16_t>(area);
    e.uploader = "U" + name;
    e.description = "whole " + name;
    e.size = 100;
    e.last_date = 33668;
    return e;
  }

  Appends() {
    std::vector<hostwriter::FileEntry> initial;
    for (int i = 0; i < kInitial; ++i) initial.push_back(entry(platform::strprintf("I%d.ZIP", i), 1 + i));
    start = hostwriter::allfiles(initial);
    for (int i = 0; i < kInitial; ++i) {
      names.push_back(initial[static_cast<std::size_t>(i)].name);
      areas.push_back(1 + i);
      ends.push_back(297u * static_cast<std::uint64_t>(i + 2));
    }
    std::uint64_t at = start.size();
    for (int i = 0; i < kAppended; ++i) {
      hostwriter::FileEntry e = entry(platform::strprintf("W%05d.ZIP", i), 1 + i % 3);
      if (i % 5 == 0) e.msgbytes = 400;
      const Buffer r = hostwriter::file_record(e);
      rest.insert(rest.end(), r.begin(), r.end());
      pieces.insert(pieces.end(), {1, 140, 156});  // the area number is at 143
      ends.push_back(at + 297);
      names.push_back(e.name);
      areas.push_back(e.area);
      at += 297;
      if (e.msgbytes != 0) {
        rest.insert(rest.end(), 297, 0xEE);
        pieces.insert(pieces.end(), {100, 197});
        at += 297;
      }
    }
  }

  // Records whose own block lies wholly within the first `length` bytes.
  std::size_t whole(std::uint64_t length) const {
    return static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), length) - ends.begin());
  }
};

std::uint64_t size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Writes `a.rest` to `path` piece by piece with a short pause after each;
// the writer process's id.
pid_t start_writer(const Appends& a, const std::string& path) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) _exit(1);
  const std::uint8_t* p = a.rest.data();
  for (std::size_t n : a.pieces) {
    if (write(fd, p, n) != static_cast<ssize_t>(n)) _exit(2);
    p += n;
    const timespec pause{0, 200 * 1000};
    nanosleep(&pause, nullptr);
  }
  _exit(0);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace

TEST(ConcurrentAppends, ReportsSeeOnlyWholeRecords) {
  const Appends a;
  robust::Home h;
  h.put("MAKEWILD.DAT", hostwriter::makewild({.filedb_dir = "C:\\DB\\"}));
  h.put("FILEAREA.DAT",
        hostwriter::filearea({{"One", "C:\\A1\\"}, {"Two", "C:\\A2\\"}, {"Three", "C:\\A3\\"}}));
  for (int i = 0; i < Appends::kInitial; ++i)
    h.put(platform::strprintf("A%d/I%d.ZIP", i + 1, i), Buffer(1, 'x'));
  h.put("A1/STRAY.TXT", Buffer(1, 'x'));
  const std::string db = h / "DB/ALLFILES.DAT";
  h.put("DB/ALLFILES.DAT", a.start);

  const pid_t writer = start_writer(a, db);
  ASSERT_GT(writer, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int runs = 0, torn = 0;
  std::set<std::size_t> counts;
  bool writing = true;
  // Each run's count of records must lie between the whole records present
  // when it started and those present when it ended.
  auto check_count = [&](const char* what, std::size_t n, std::uint64_t before, std::uint64_t after) {
    EXPECT_GE(n, a.whole(before)) << what;
    EXPECT_LE(n, a.whole(after)) << what;
  };
  while (std::chrono::steady_clock::now() < deadline) {
    // One more round after the writer has finished, on the whole file.
    const bool last = !writing;
    if (writing && waitpid(writer, nullptr, WNOHANG) == writer) writing = false;
    ++runs;

    {  // COLDLIST: every record is listed, whole, in file order.
      const std::uint64_t before = size_of(db);
      if (before % 297 != 0) ++torn;
      const robust::Ran r = h.run([](platform::System& sys) { return coldlist::Coldlist(sys).run({}); });
      const std::uint64_t after = size_of(db);
      ASSERT_EQ(r.rc, 0) << r.out;
      const std::vector<std::string> lines = lines_of(r.out);
      auto head = std::find(lines.begin(), lines.end(),
                            "FILE NAME     area    uploaded by         days ago   times d/l");
      ASSERT_NE(head, lines.end());
      std::size_t n = 0;
      for (auto l = head + 2; l != lines.end() && !l->empty(); ++l, ++n) {
        ASSERT_LT(n, a.names.size());
        ASSERT_EQ(trimmed(l->substr(0, 12)), a.names[n]) << *l;
        ASSERT_EQ(trimmed(l->substr(21, 25)), "U" + a.names[n]) << *l;
        ASSERT_EQ(std::atoi(l->substr(15, 4).c_str()), a.areas[n]) << *l;
      }
      check_count("coldlist", n, before, after);
      EXPECT_TRUE(
          r.out.ends_with(platform::strprintf("\nfound %zu out of %zu total files in ALLFILES.DAT.", n, n)));
      counts.insert(n);
    }
    {  // STRAYCHK: every appended record is missing, in file order; the stray file is the only one on disk.
      const std::uint64_t before = size_of(db);
      const robust::Ran r = h.run([](platform::System& sys) { return straychk::Straychk(sys).run(); });
      const std::uint64_t after = size_of(db);
      ASSERT_EQ(r.rc, 0) << r.out;
      const std::vector<std::string> lines = lines_of(r.out);
      std::size_t n = Appends::kInitial, tf = 0, nt = 0;
      for (const std::string& l : lines) {
        if (l.find("\t  WC Area: ") == 12) {
          ASSERT_LT(n, a.names.size());
          ASSERT_EQ(trimmed(l.substr(0, 12)), a.names[n]) << l;
          ASSERT_EQ(std::atoi(l.c_str() + 24), a.areas[n]) << l;
          ++n;
        } else if (std::sscanf(l.c_str(), "%zu Files in Database, %zu missing", &tf, &nt) == 2) {
          break;
        }
      }
      EXPECT_EQ(nt, n - Appends::kInitial);
      EXPECT_EQ(tf, n);
      check_count("straychk", tf, before, after);
      EXPECT_TRUE(r.out.ends_with("but are not in the Wildcat database.\n\n  C:\\A1\\STRAY.TXT\n\n"))
          << r.out;
    }
    {  // AREALIST: each listed file once, whole, and no more than were whole.
      const std::uint64_t before = size_of(db);
      const robust::Ran r = h.run([](platform::System& sys) { return arealist::Arealist(sys).run({"B"}); });
      const std::uint64_t after = size_of(db);
      ASSERT_EQ(r.rc, 0) << r.out;
      const std::vector<std::string> lines = lines_of(slurp(h / "allfiles.bbs"));
      std::set<std::string> listed;
      int area = 0;
      for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].starts_with("  Area ")) area = std::atoi(lines[i].c_str() + 7);
        if (lines[i].find("  Size: ") != 12) continue;
        const std::string name = trimmed(lines[i].substr(0, 12));
        ASSERT_EQ(lines[i + 1], "\twhole " + name);
        const auto at = std::find(a.names.begin(), a.names.end(), name);
        ASSERT_NE(at, a.names.end()) << name;
        ASSERT_EQ(area, a.areas[static_cast<std::size_t>(at - a.names.begin())]) << name;
        ASSERT_TRUE(listed.insert(name).second) << name;
      }
      check_count("arealist", listed.size(), before, after);
      EXPECT_EQ(listed,
                std::set<std::string>(a.names.begin(), a.names.begin() + static_cast<long>(listed.size())));
    }
    if (last) break;
  }
  if (writing) {
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    ADD_FAILURE() << "the writer did not finish in time";
  }
  RecordProperty("runs", runs);
  RecordProperty("torn", torn);
  EXPECT_EQ(size_of(db), a.start.size() + a.rest.size());
  // The reports really did meet a growing file with torn records at its end.
  EXPECT_GE(counts.size(), 2u) << runs << " runs";
  EXPECT_GT(torn, 0) << runs << " runs";
  EXPECT_TRUE(counts.count(a.names.size())) << "the last round saw every record";
}
