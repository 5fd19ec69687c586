// Times STRAYCHK, COLDLIST and LAPSEDUE on a generated board against the
// cost of the I/O they cannot avoid: reading the same host files with cat,
// and for STRAYCHK also listing the area directories with find.
//
// Two boards in one run: a large one (200,000 catalogue records over 1,000
// area directories holding 200,000 files; 100,000 users of 1,670 bytes) and
// one a tenth of its size. Targets: STRAYCHK within 20x its floor, COLDLIST
// and LAPSEDUE within 5x theirs, and ten times the data within twelve times
// the time.
//
// Usage: reports_bench [runs] [--keep]   (build directory from WC_BUILD_DIR;
// --keep leaves the boards in place and prints where they are)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
constexpr Size kLarge{"large", 200000, 1000, 10000, 100000};
constexpr Size kSmall{"small", 20000, 100, 1000, 10000};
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

// Runs argv in `dir` with standard output to `out`; seconds taken, or -1 when
// the command could not run or failed with `expect` unmet.
double run(const std::string& dir, const std::vector<std::string>& argv, const std::string& out,
           const std::vector<std::string>& env, int expect = 0) {
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    int nul = ::open("/dev/null", O_WRONLY);
    dup2(nul, 2);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  const auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(st) || WEXITSTATUS(st) != expect) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

double median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t.empty() ? -1 : t[t.size() / 2];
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
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--keep")
      keep = true;
    else
      runs = std::max(1, std::atoi(argv[i]));
  }
  const char* bd = std::getenv("WC_BUILD_DIR");
  const std::string build = bd && *bd ? bd : WC_DEFAULT_BUILD_DIR;
  const char* tmp = std::getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/wcbench.XXXXXX";
  if (!mkdtemp(root.data())) {
    std::perror("mkdtemp");
    return 2;
  }

  const std::vector<Program> programs = {
      {"straychk", {}, 20.0},
      {"coldlist", {"3"}, 5.0},
      {"lapsedue", {"30"}, 5.0},
  };
  const Size sizes[] = {kSmall, kLarge};
  const std::string out = root + "/out.txt";
  const std::string cat_files = "db/allfiles.dat", cat_users = "db/allusers.dat";

  for (const Size& s : sizes) {
    const auto g0 = std::chrono::steady_clock::now();
    generate(root + "/" + s.label, s);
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
    for (int si = 0; si < 2; ++si) {
      std::vector<std::string> argv2 = {bin};
      argv2.insert(argv2.end(), programs[pi].args.begin(), programs[pi].args.end());
      cmds.push_back({si, pi, false, argv2, {}});
      if (pi == 0) {
        cmds.push_back({si, pi, true, {"cat", "filearea.dat", "makewild.dat", cat_files}, {}});
        cmds.push_back({si, pi, true, {"find", "files", "-type", "f"}, {}});
      } else {
        cmds.push_back({si, pi, true, {"cat", "makewild.dat", pi == 1 ? cat_files : cat_users}, {}});
      }
    }
  }
  bool ok = true;
  for (int round = 0; round <= runs; ++round) {
    for (Command& c : cmds) {
      const std::string home = root + "/" + sizes[c.size].label;
      const double secs = run(home, c.argv, c.floor ? "/dev/null" : out,
                              {"DOSDRIVE_C=" + home});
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

  Timing t[2][3];
  for (const Command& c : cmds) {
    Timing& r = t[c.size][c.prog];
    const double m = median(c.times);
    if (c.floor)
      r.floor = (r.floor < 0 ? 0 : r.floor) + m;
    else
      r.prog = m;
  }
  std::printf("median of %d runs each, in seconds:\n", runs);
  for (int si = 0; si < 2; ++si) {
    std::printf("%s board\n", sizes[si].label);
    for (int pi = 0; pi < 3; ++pi) {
      if (!present[pi]) continue;
      const Timing& r = t[si][pi];
      const double ratio = r.prog / r.floor;
      const bool pass = ratio <= programs[pi].limit;
      ok = ok && pass;
      std::printf("  %-9s %8.3f   floor %8.3f   ratio %6.2f (target <= %.0f)  %s\n",
                  programs[pi].name, r.prog, r.floor, ratio, programs[pi].limit,
                  pass ? "ok" : "OVER");
    }
  }

  std::printf("scaling, large board / small board (10x the data, target <= 12x the time):\n");
  for (int pi = 0; pi < 3; ++pi) {
    if (t[0][pi].prog <= 0 || t[1][pi].prog <= 0) continue;
    const double k = t[1][pi].prog / t[0][pi].prog;
    const bool pass = k <= 12.0;
    ok = ok && pass;
    std::printf("  %-9s %6.2fx   (floor %6.2fx)  %s\n", programs[pi].name, k,
                t[1][pi].floor / t[0][pi].floor, pass ? "ok" : "OVER");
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
