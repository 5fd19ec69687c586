// arealist and allfiles-html beside the I/O floor, on generated catalogues.
//
// For 20,000, 200,000 and 2,000,000 records, once spread over 1,000 areas and
// once in a single area: the wall time of the real program (a child process,
// warm page cache, its peak resident memory from wait4), and in the same run
// the floor: reading the three input files with cat and writing a file of
// the size of the program's output with head (no fsync). Commands take
// turns round by round; each figure is the median of the rounds.
//
// Targets: arealist and allfiles-html within 3x the floor for 200,000
// records in one area and for 2,000,000 records over 1,000 areas, at most
// 64 bytes of peak memory a record for 2,000,000 records, and ten times the
// records within twelve times the time. The exit status is 1 when one is
// missed.
//
// Usage: arealist_bench [rounds] [--small] [--keep]   (build directory from
// WC_BUILD_DIR; --small leaves out the 2,000,000-record boards; --keep
// leaves the boards in place and prints where they are)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/child.h"
#include "tools/hostwriter.h"

namespace {

// A catalogue of `n` records over `areas` areas, with realistic names:
// repeats within an area, prefixes, a few continuation blocks.
void make_board(const std::string& dir, std::uint32_t n, std::uint32_t areas) {
  std::uint64_t s = 0x1234567u + n + areas;
  auto rnd = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  };
  static const char* stems[] = {"PKZ", "ARJ", "DOOM", "WOLF", "GIF", "UTIL", "GAME", "BBS", "QWK", "TELIX"};
  static const char* exts[] = {".ZIP", ".ARJ", ".LZH", ".TXT", ".EXE"};
  std::vector<hostwriter::FileEntry> files(n);
  for (auto& f : files) {
    f.name = std::string(stems[rnd() % 10]) + std::to_string(rnd() % 100000) + exts[rnd() % 5];
    f.area = static_cast<std::uint16_t>(1 + rnd() % areas);
    f.size = static_cast<std::int32_t>(rnd() % 3'000'000);
    f.date = static_cast<std::uint16_t>(32000 + rnd() % 6000);
    f.downloads = static_cast<std::uint16_t>(rnd() % 500);
    f.uploader = "Some Uploader";
    f.description = "A description of typical length for file " + f.name;
    if (rnd() % 12 == 0) f.msgbytes = static_cast<std::uint16_t>(297 + rnd() % 900);
  }
  std::vector<hostwriter::AreaEntry> arecs(areas, {"An Area Of Files", "C:\\FILES\\"});
  hostwriter::write_file(dir + "/MAKEWILD.DAT", hostwriter::makewild({}));
  hostwriter::write_file(dir + "/FILEAREA.DAT", hostwriter::filearea(arecs));
  hostwriter::write_file(dir + "/ALLFILES.DAT", hostwriter::allfiles(files));
}

std::size_t file_size(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::size_t>(n);
}

struct Program {
  const char* name;
  const char* binary;  // below the build directory
  const char* output;  // the file it writes
};

constexpr Program kPrograms[] = {
    {"arealist", "arealist/arealist", "allfiles.bbs"},
    {"allfiles-html", "allfileshtml/allfiles-html", "ALLFILES.HTM"},
};

}  // namespace

int main(int argc, char** argv) {
  const bench::Options opt = bench::options(argc, argv, WC_DEFAULT_BUILD_DIR);
  const int rounds = opt.rounds;
  const bool small = opt.small, keep = opt.keep;
  const std::string& build = opt.build;
  const std::string root = bench::scratch("arealist-bench");
  if (root.empty()) return 2;

  std::vector<std::uint32_t> sizes = {20000, 200000, 2000000};
  if (small) sizes.pop_back();
  const std::uint32_t layouts[] = {1000, 1};
  const int nsizes = static_cast<int>(sizes.size());

  struct Cell {
    std::string home;
    std::vector<double> prog[2], floor[2];
    long rss_kb[2] = {0, 0};
    std::size_t out_bytes[2] = {0, 0};
  };
  std::vector<Cell> cells(2 * sizes.size());
  bool present[2];
  for (int p = 0; p < 2; ++p) present[p] = access((build + "/" + kPrograms[p].binary).c_str(), X_OK) == 0;
  for (int l = 0; l < 2; ++l)
    for (int s = 0; s < nsizes; ++s) {
      Cell& c = cells[l * nsizes + s];
      c.home = root + "/" + std::to_string(layouts[l]) + "-" + std::to_string(sizes[s]);
      std::filesystem::create_directories(c.home);
      if (!bench::in_child([&] { make_board(c.home, sizes[s], layouts[l]); })) return 2;
    }

  bool ok = true;
  // Round 0 warms the page cache and measures the output sizes; it is not counted.
  for (int round = 0; round <= rounds; ++round) {
    for (Cell& c : cells) {
      for (int p = 0; p < 2; ++p) {
        if (!present[p]) continue;
        const bench::Run r = bench::run(c.home, {build + "/" + kPrograms[p].binary, "The/Bench/BBS"}, "/dev/null");
        if (r.secs < 0) {
          std::printf("%s failed in %s\n", kPrograms[p].name, c.home.c_str());
          ok = false;
          continue;
        }
        if (round == 0) {
          c.out_bytes[p] = file_size(c.home + "/" + kPrograms[p].output);
          continue;
        }
        c.prog[p].push_back(r.secs);
        c.rss_kb[p] = std::max(c.rss_kb[p], r.maxrss_kb);
        const double reading =
            bench::run(c.home, {"cat", "FILEAREA.DAT", "MAKEWILD.DAT", "ALLFILES.DAT"}, "/dev/null").secs;
        const double writing =
            bench::run(c.home, {"head", "-c", std::to_string(c.out_bytes[p]), "/dev/zero"}, c.home + "/floor.out")
                .secs;
        c.floor[p].push_back(reading + writing);
      }
    }
  }

  std::printf("median of %d rounds; floor = cat of the inputs + head of an output of the same size\n",
              rounds);
  std::printf("%-14s %-6s %9s %9s %9s %7s %10s\n", "program", "areas", "records", "time", "floor",
              "ratio", "bytes/rec");
  double t[2][2][3] = {};
  for (int p = 0; p < 2; ++p) {
    if (!present[p]) {
      std::printf("%-14s skipped: not built\n", kPrograms[p].name);
      continue;
    }
    for (int l = 0; l < 2; ++l)
      for (int s = 0; s < nsizes; ++s) {
        const Cell& c = cells[l * nsizes + s];
        const double prog = bench::median(c.prog[p]), floor = bench::median(c.floor[p]);
        const double ratio = prog / floor;
        const double per_rec = static_cast<double>(c.rss_kb[p]) * 1024.0 / sizes[s];
        t[p][l][s] = prog;
        bool pass = true;
        if (sizes[s] == 200000 && layouts[l] == 1) pass = ratio <= 3;
        if (sizes[s] == 2000000 && layouts[l] == 1000) pass = ratio <= 3 && per_rec <= 64;
        ok = ok && pass;
        std::printf("%-14s %-6u %9u %8.3fs %8.3fs %6.2fx %10.1f %s\n", kPrograms[p].name, layouts[l],
                    sizes[s], prog, floor, ratio, per_rec, pass ? "" : "OVER");
      }
  }
  std::printf("scaling, 10x the records (target <= 12x the time):\n");
  for (int p = 0; p < 2; ++p) {
    if (!present[p]) continue;
    for (int l = 0; l < 2; ++l)
      for (int s = 1; s < nsizes; ++s) {
        const double k = t[p][l][s] / t[p][l][s - 1];
        const bool pass = k <= 12;
        ok = ok && pass;
        std::printf("  %-14s %4u area(s) %7u -> %7u records: %5.2fx %s\n", kPrograms[p].name, layouts[l],
                    sizes[s - 1], sizes[s], k, pass ? "ok" : "OVER");
      }
  }
  if (keep) {
    std::printf("boards kept in %s\n", root.c_str());
  } else {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
  return ok ? 0 : 1;
}
