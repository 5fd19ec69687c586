// arealist beside the I/O floor, on generated catalogues.
//
// For 20,000 and 200,000 records, once spread over 1,000 areas and once in a
// single area: the time of a whole arealist run (in-process, warm page
// cache), and the time of the I/O it cannot avoid: reading the same three
// input files and writing, syncing and renaming a file of the size of the
// list it wrote. Each figure is the best of several runs.
//
// Targets: at 200,000 records at most 10x the I/O floor; ten times the
// records at most 12x the time. The exit status is 1 when one is missed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include "arealist/arealist.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "tools/hostwriter.h"

namespace {

constexpr int kRuns = 5;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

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

double time_arealist(const std::string& dir) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    platform::FakeConsole con;
    platform::SystemClock clock;
    platform::ProcessEnvironment env;
    platform::DosPaths paths(env, dir);
    platform::System sys{con, clock, env, paths, [] { return platform::free_memory(); }};
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = arealist::Arealist(sys).run({"The/Bench/BBS"});
    best = std::min(best, seconds_since(t0));
    if (rc != 0) {
      std::fprintf(stderr, "arealist failed: %s\n", con.stdout_text.c_str());
      return -1;
    }
  }
  return best;
}

bool read_all(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::vector<char> buf(64 * 1024);
  while (::read(fd, buf.data(), buf.size()) > 0) {
  }
  ::close(fd);
  return true;
}

// Reading the inputs and writing a list of `bytes` bytes the safe way.
double time_floor(const std::string& dir, std::size_t bytes) {
  double best = 1e9;
  const std::string out(256 * 1024, 'x');
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const char* f : {"/FILEAREA.DAT", "/MAKEWILD.DAT", "/ALLFILES.DAT"}) read_all(dir + f);
    const std::string tmp = dir + "/floor.tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::size_t done = 0; done < bytes;) {
      const std::size_t n = std::min(out.size(), bytes - done);
      if (::write(fd, out.data(), n) != static_cast<ssize_t>(n)) break;
      done += n;
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(tmp.c_str(), (dir + "/floor.out").c_str());
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

std::size_t file_size(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  const off_t n = ::lseek(fd, 0, SEEK_END);
  ::close(fd);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// A scratch directory, removed afterwards.
struct Scratch {
  std::string path;
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/arealist-bench.XXXXXX";
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

struct Result {
  double prog = 0, floor = 0;
};

}  // namespace

int main() {
  const std::uint32_t sizes[] = {20000, 200000};
  const std::uint32_t layouts[] = {1000, 1};
  Result r[2][2];
  std::printf("%-9s %-7s %9s %9s %8s\n", "records", "areas", "arealist", "floor", "ratio");
  for (int l = 0; l < 2; ++l) {
    for (int s = 0; s < 2; ++s) {
      Scratch t;
      if (t.path.empty()) return 1;
      make_board(t.path, sizes[s], layouts[l]);
      r[l][s].prog = time_arealist(t.path);
      if (r[l][s].prog < 0) return 1;
      r[l][s].floor = time_floor(t.path, file_size(t.path + "/allfiles.bbs"));
      std::printf("%-9u %-7u %8.1fms %8.1fms %7.2fx\n", sizes[s], layouts[l], r[l][s].prog * 1e3,
                  r[l][s].floor * 1e3, r[l][s].prog / r[l][s].floor);
    }
  }
  bool ok = true;
  std::printf("\n");
  for (int l = 0; l < 2; ++l) {
    const double vs_floor = r[l][1].prog / r[l][1].floor;
    const double growth = r[l][1].prog / r[l][0].prog;
    std::printf("%u area(s): 200,000 records take %.2fx the I/O floor (target <= 10x); "
                "10x the records take %.2fx the time (target <= 12x)\n",
                layouts[l], vs_floor, growth);
    ok = ok && vs_floor <= 10 && growth <= 12;
  }
  std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
  return ok ? 0 : 1;
}
