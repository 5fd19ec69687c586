// How much a confined tool run costs against a plain one: runs a program
// (by default /bin/true) N times each way through RealToolRunner and prints
// the time a run and the ratio.
//
//   tools_bench [runs] [program args...]      (default 200 /bin/true)
//
// The program may read the files named among its arguments.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine/env.h"
#include "platform/run/tools.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  std::vector<std::string> argv_tool;
  for (int k = 2; k < argc; ++k) argv_tool.push_back(argv[k]);
  if (argv_tool.empty()) argv_tool = {"/bin/true"};
  char dir[] = "/tmp/tools_bench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  chmod(dir, 0755);
  platform::ProcessEnvironment env;
  platform::RealToolRunner runner(env);
  auto time_of = [&](bool confined, bool may_spawn) {
    platform::ToolRun r;
    r.argv = argv_tool;
    r.dir = dir;
    r.confine.on = confined;
    r.confine.write_dir = dir;
    r.confine.may_spawn = may_spawn;
    for (std::size_t k = 1; k < argv_tool.size(); ++k)  // the files it is given, it may read
      if (access(argv_tool[k].c_str(), R_OK) == 0) r.confine.read_paths.push_back(argv_tool[k]);
    r.confine.address_space = platform::kToolAddressSpace;
    const auto t0 = std::chrono::steady_clock::now();
    int failed = 0;
    for (int k = 0; k < runs; ++k) failed += runner.run(r).ok() ? 0 : 1;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (failed) std::fprintf(stderr, "tools_bench: %d runs failed\n", failed);
    return s / runs;
  };
  const double plain = time_of(false, false);
  const double confined = time_of(true, false);
  const double spawning = time_of(true, true);
  std::printf("%d runs of %s\n", runs, argv_tool[0].c_str());
  std::printf("plain                 %8.3f ms a run\n", plain * 1000);
  std::printf("confined              %8.3f ms a run  (%.2fx plain)\n", confined * 1000, confined / plain);
  std::printf("confined, may spawn   %8.3f ms a run  (%.2fx plain)\n", spawning * 1000, spawning / plain);
  const std::string gaps = runner.confinement_gaps();
  std::printf("layers missing here: %s\n", gaps.empty() ? "none" : gaps.c_str());
  std::fflush(stdout);
  rmdir(dir);
  return 0;
}
