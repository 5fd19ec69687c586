// The archive stand-ins on ZIPs of 2,000 to 16,000 entries whose names
// repeat the archive's own path (the worst case for a listing that hides
// that path): the time `fv` takes to list each, and `pkunzip` to give the
// last member, with the ratio to the size before. A linear listing
// doubles its time with the entries.
//
//   arctools_bench [largest]      (default 16000 entries)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/arcpeek/archives.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace {

double seconds_of(const std::string& cmd) {
  auto start = std::chrono::steady_clock::now();
  if (arctest::sh(cmd) != 0) std::fprintf(stderr, "arctools_bench: failed: %s\n", cmd.c_str());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("WC_BUILD_DIR", WC_DEFAULT_BUILD_DIR, 0);
  const int largest = argc > 1 ? std::atoi(argv[1]) : 16000;
  const std::string bin = testsupport::build_path("arctools");
  testsupport::TempDir t;
  std::string out = t.mkdir("out");
  std::printf("%8s %10s %6s %10s %6s\n", "entries", "fv s", "ratio", "pkunzip s", "ratio");
  double last_list = 0, last_get = 0;
  for (int n = 2000; n <= largest; n *= 2) {
    std::string a = t / ("E" + std::to_string(n) + ".ZIP");
    arctest::Members m;
    for (int k = 0; k < n; ++k) m.push_back({a + "/" + std::to_string(k) + "/M" + std::to_string(k) + ".TXT", "x"});
    hostwriter::write_text(a, arctest::zip_stored(m));
    std::string run = "cd " + arctest::q(out) + " && PATH=" + arctest::q(bin) + ":$PATH ";
    double list = seconds_of(run + "fv " + arctest::q(a) + " /b >/dev/null 2>&1");
    double get = seconds_of(run + "pkunzip -o " + arctest::q(a) + " M" + std::to_string(n - 1) + ".TXT >/dev/null 2>&1");
    arctest::sh("rm -f " + arctest::q(out) + "/*");
    std::printf("%8d %10.3f %6s %10.3f %6s\n", n, list,
                last_list > 0 ? std::to_string(list / last_list).substr(0, 4).c_str() : "-", get,
                last_get > 0 ? std::to_string(get / last_get).substr(0, 4).c_str() : "-");
    last_list = list;
    last_get = get;
  }
  return 0;
}
