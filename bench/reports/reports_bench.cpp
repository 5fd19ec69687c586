// Times STRAYCHK, COLDLIST and LAPSEDUE on generated boards against the
// cost of the I/O they cannot avoid, measured in the same run: reading the
// same host files with cat (for STRAYCHK also listing the area directories
// with find) and writing a file of the size of the report with head, no
// fsync. Peak resident memory comes from wait4.
//
// Three boards: 20,000, 200,000 and 2,000,000 catalogue records (over 100,
// 1,000 and 1,000 area directories holding as many files; half as many
// users of 1,670 bytes). Targets: STRAYCHK within 4x its floor, COLDLIST
// and LAPSEDUE within 2x theirs, and ten times the data within twelve times
// the time.
//
// Usage: reports_bench [runs] [--small] [--keep]   (build directory from
// WC_BUILD_DIR; --small leaves out the 2,000,000-record board; --keep leaves
// the boards in place and prints where they are)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/child.h"
#include "tools/hostwriter.h"

namespace {

struct Size {
  const char* label;
  int records;  // catalogue records; every 20th has no file on disk
  int areas;
  int strays;   // files on disk that the catalogue lacks, as many as the missing ones
  int users;
};

// The present files plus the strays make the file count equal the record count.
constexpr Size kSizes[] = {
    {"20k", 20000, 100, 1000, 10000},
    {"200k", 200000, 1000, 10000, 100000},
    {"2m", 2000000, 1000, 100000, 1000000},
};
constexpr std::uint16_t kUserCount = 200;  // user records of 870 + 4 x 200 bytes

std::string area_dir(int a) {
  char b[32];
  std::snprintf(b, sizeof b, "AREA%04d", a);
  return b;
}

std::string file_name(int i) {
  char b[32];
  std::snprintf(b, sizeof b, "F%07d.ZIP", i);
  return b;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void touch(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  ::close(fd);
}

void write_or_die(const std::string& path, const hostwriter::Buffer& b) {
  if (!hostwriter::write_file(path, b)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

// A board below `root`: home directory with MAKEWILD.DAT and FILEAREA.DAT,
// the databases in db/, the area directories in files/ with their names in
// lower case on disk (the host's names are upper case).
void generate(const std::string& root, const Size& s) {
  namespace fs = std::filesystem;
  fs::create_directories(root + "/db");
  hostwriter::MakewildFields mf;
  mf.filedb_dir = "C:\\DB\\";
  mf.userdb_dir = "C:\\DB\\";
  mf.user_count = kUserCount;
  write_or_die(root + "/makewild.dat", hostwriter::makewild(mf));

  std::vector<hostwriter::AreaEntry> areas;
  for (int a = 1; a <= s.areas; ++a) {
    areas.push_back({"Area " + std::to_string(a), "C:\\FILES\\" + area_dir(a) + "\\"});
    fs::create_directories(root + "/files/" + lower(area_dir(a)));
  }
  write_or_die(root + "/filearea.dat", hostwriter::filearea(areas));

  std::vector<hostwriter::FileEntry> cat;
  cat.reserve(static_cast<std::size_t>(s.records));
  for (int i = 0; i < s.records; ++i) {
    hostwriter::FileEntry e;
    e.name = file_name(i);
    e.area = static_cast<std::uint16_t>(i % s.areas + 1);
    e.size = i % 50 == 0 ? 0 : 1000 + i;
    e.date = static_cast<std::uint16_t>(33000 + i % 3000);
    e.last_date = static_cast<std::uint16_t>(33000 + i % 3000);
    e.uploader = i % 9 == 0 ? "" : "Uploader " + std::to_string(i % 500);
    e.description = "Description of file " + std::to_string(i);
    e.msgbytes = i % 10 == 0 ? 400 : 0;  // one continuation block
    e.downloads = static_cast<std::uint16_t>(i % 7);
    cat.push_back(std::move(e));
    if (i % 20 != 0)
      touch(root + "/files/" + lower(area_dir(i % s.areas + 1)) + "/" + lower(file_name(i)));
  }
  write_or_die(root + "/db/allfiles.dat", hostwriter::allfiles(cat));
  for (int j = 0; j < s.strays; ++j)
    touch(root + "/files/" + lower(area_dir(j % s.areas + 1)) + "/stray" + std::to_string(j) + ".txt");

  std::vector<hostwriter::UserEntry> users;
  users.reserve(static_cast<std::size_t>(s.users));
  for (int u = 0; u < s.users; ++u) {
    hostwriter::UserEntry e;
    e.name = "USER NUMBER " + std::to_string(u);
    e.expiry = u % 3 == 0 ? 0xFFFF : static_cast<std::uint16_t>(45000 + u % 2000);
    users.push_back(std::move(e));
  }
  write_or_die(root + "/db/allusers.dat", hostwriter::allusers(users, kUserCount));
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct Program {
  const char* name;
  std::vector<std::string> args;
  double limit;  // times its floor
};

struct Timing {
  double prog = -1, floor = -1;
  long rss_kb = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const bench::Options opt = bench::options(argc, argv, WC_DEFAULT_BUILD_DIR);
  const int runs = opt.rounds;
  const bool keep = opt.keep, small = opt.small;
  const std::string& build = opt.build;
  const std::string root = bench::scratch("wcbench");
  if (root.empty()) return 2;

  const std::vector<Program> programs = {
      {"straychk", {}, 4.0},
      {"coldlist", {"3"}, 2.0},
      {"lapsedue", {"30"}, 2.0},
  };
  std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
  if (small) sizes.pop_back();
  const int nsizes = static_cast<int>(sizes.size());
  const std::string out = root + "/out.txt";
  const std::string cat_files = "db/allfiles.dat", cat_users = "db/allusers.dat";

  for (const Size& s : sizes) {
    const auto g0 = std::chrono::steady_clock::now();
    if (!bench::in_child([&] { generate(root + "/" + s.label, s); })) return 2;
    const double gen = std::chrono::duration<double>(std::chrono::steady_clock::now() - g0).count();
    std::printf("%s board: %d records, %d areas, %d files, %d users (generated in %.1f s)\n",
                s.label, s.records, s.areas, s.records, s.users, gen);
  }

  // Every command of both boards, timed in turn once per round, so that a
  // busy moment of the machine falls on all of them alike. Round 0 warms
  // the page cache and is not counted.
  struct Command {
    int size, prog;
    bool floor;  // part of the program's floor (the floor is the sum of its commands)
    std::vector<std::string> argv;
    std::vector<double> times;
    long rss_kb = 0;
  };
  std::vector<Command> cmds;
  bool present[3] = {};
  for (int pi = 0; pi < 3; ++pi) {
    const std::string bin = build + "/" + programs[pi].name + "/" + programs[pi].name;
    present[pi] = access(bin.c_str(), X_OK) == 0;
    if (!present[pi]) {
      std::printf("%-9s skipped: %s not built\n", programs[pi].name, bin.c_str());
      continue;
    }
    for (int si = 0; si < nsizes; ++si) {
      std::vector<std::string> argv2 = {bin};
      argv2.insert(argv2.end(), programs[pi].args.begin(), programs[pi].args.end());
      cmds.push_back({si, pi, false, argv2, {}});
      if (pi == 0) {
        cmds.push_back({si, pi, true, {"cat", "filearea.dat", "makewild.dat", cat_files}, {}});
        cmds.push_back({si, pi, true, {"find", "files", "-type", "f"}, {}});
      } else {
        cmds.push_back({si, pi, true, {"cat", "makewild.dat", pi == 1 ? cat_files : cat_users}, {}});
      }
      // Writing a report of the same size; its size is known after round 0.
      cmds.push_back({si, pi, true, {"head", "-c", "0", "/dev/zero"}, {}});
    }
  }
  bool ok = true;
  for (int round = 0; round <= runs; ++round) {
    for (Command& c : cmds) {
      const std::string home = root + "/" + sizes[c.size].label;
      const bool head = c.argv[0] == "head";
      const bench::Run r = bench::run(home, c.argv, !c.floor ? out : head ? root + "/floor.out" : "/dev/null",
                        {"DOSDRIVE_C=" + home});
      const double secs = r.secs;
      if (!c.floor) {
        c.rss_kb = std::max(c.rss_kb, r.maxrss_kb);
        // The head after this command writes as much as it did.
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(out, ec);
        for (Command& h : cmds)
          if (h.size == c.size && h.prog == c.prog && h.floor && h.argv[0] == "head")
            h.argv[2] = std::to_string(ec ? 0 : bytes);
      }
      if (secs < 0) {
        std::printf("%s failed on the %s board\n", c.argv[0].c_str(), sizes[c.size].label);
        ok = false;
      }
      if (round > 0) c.times.push_back(secs);
      if (round == 0 && c.prog == 0 && !c.floor) {
        // The report must be the one the board was built for.
        const Size& s = sizes[c.size];
        const std::string want = std::to_string(s.records) + " Files in Database, " +
                                 std::to_string((s.records + 19) / 20) + " missing from WC location.";
        if (slurp(out).find(want) == std::string::npos) {
          std::printf("straychk: summary \"%s\" not found on the %s board\n", want.c_str(), s.label);
          ok = false;
        }
      }
    }
  }

  Timing t[3][3];
  for (const Command& c : cmds) {
    Timing& r = t[c.size][c.prog];
    const double m = bench::median(c.times);
    if (c.floor) {
      r.floor = (r.floor < 0 ? 0 : r.floor) + m;
    } else {
      r.prog = m;
      r.rss_kb = c.rss_kb;
    }
  }
  std::printf("median of %d runs each, in seconds; peak memory per catalogue record (users for lapsedue):\n",
              runs);
  for (int si = 0; si < nsizes; ++si) {
    std::printf("%s board\n", sizes[si].label);
    for (int pi = 0; pi < 3; ++pi) {
      if (!present[pi]) continue;
      const Timing& r = t[si][pi];
      const double ratio = r.prog / r.floor;
      const bool pass = ratio <= programs[pi].limit;
      ok = ok && pass;
      const double per = static_cast<double>(r.rss_kb) * 1024.0 /
                         (pi == 2 ? sizes[si].users : sizes[si].records);
      std::printf("  %-9s %8.3f   floor %8.3f   ratio %6.2f (target <= %.0f)  %s   %8.1f bytes/rec\n",
                  programs[pi].name, r.prog, r.floor, ratio, programs[pi].limit,
                  pass ? "ok" : "OVER", per);
    }
  }

  std::printf("scaling, each board against the one a tenth its size (target <= 12x the time):\n");
  for (int si = 1; si < nsizes; ++si)
    for (int pi = 0; pi < 3; ++pi) {
      if (t[si - 1][pi].prog <= 0 || t[si][pi].prog <= 0) continue;
      const double k = t[si][pi].prog / t[si - 1][pi].prog;
      const bool pass = k <= 12.0;
      ok = ok && pass;
      std::printf("  %-9s %4s -> %-4s %6.2fx   (floor %6.2fx)  %s\n", programs[pi].name,
                  sizes[si - 1].label, sizes[si].label, k, t[si][pi].floor / t[si - 1][pi].floor,
                  pass ? "ok" : "OVER");
    }

  if (keep) {
    std::printf("boards kept in %s\n", root.c_str());
  } else {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::printf("%s\n", ok ? "all targets met" : "SOME TARGETS MISSED");
  return ok ? 0 : 1;
}
