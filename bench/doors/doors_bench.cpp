// Processor time of a door that sits idle at a prompt: GIFTLIST at its page
// prompt, on a pseudo-terminal line, for 10 seconds of real time. Target: at
// most 0.1 s of processor time over those 10 s. The figure is printed as a
// ratio of the target (below 1 meets it).
//
// Usage: doors_bench [seconds]   (build directory from WC_BUILD_DIR)
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/caller.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace {

// Seconds the process has run on a processor (user and system).
double cpu_seconds(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  if (sched >> ns) return ns / 1e9;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream rest(s.substr(s.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  const double idle = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (!std::getenv("WC_BUILD_DIR")) setenv("WC_BUILD_DIR", WC_DEFAULT_BUILD_DIR, 1);
  constexpr double kTarget = 0.1;  // seconds of processor time per 10 s idle

  testsupport::TempDir home;
  hostwriter::MakewildFields mf;
  hostwriter::write_file(home / "makewild.dat", hostwriter::makewild(mf));
  hostwriter::write_text(home / "userinfo.dat", "JOHN SMITH\r\n2400\r\n");
  std::vector<hostwriter::FileEntry> files(25);
  for (auto& f : files) {
    f.name = "MINE.ZIP";
    f.uploader = "John Smith";
    f.description = "mine";
  }
  hostwriter::write_file(home / "ALLFILES.DAT", hostwriter::allfiles(files));

  testsupport::DoorCall::Options o;
  o.program = testsupport::build_path("giftlist/giftlist");
  o.cwd = home.path();
  o.env = {{"WCPORTID", "1"}};
  testsupport::DoorCall door(o);
  if (!door.expect("press a key to continue", 30)) {
    std::fprintf(stderr, "doors_bench: GIFTLIST never reached its page prompt\n");
    return 2;
  }
  const double before = cpu_seconds(door.pid());
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(idle * 1000));
  while (door.running() && std::chrono::steady_clock::now() < until)
    door.pump(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   until - std::chrono::steady_clock::now())
                                   .count()));
  const double used = cpu_seconds(door.pid()) - before;
  const double scaled = used * 10.0 / idle;
  std::printf("GIFTLIST idle at its page prompt for %.1f s: %.4f s of processor time; "
              "%.3f of the target (%.1f s per 10 s)\n",
              idle, used, scaled / kTarget, kTarget);
  door.send("x");
  door.wait_exit(60);
  return scaled <= kTarget ? 0 : 1;
}
