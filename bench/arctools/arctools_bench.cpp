// The archive stand-ins against the decoders they run.
//
// First, ZIPs of 2,000 to 16,000 entries whose names repeat the archive's
// own path (the worst case for a listing that hides that path): the time
// `fv` takes to list each, and `pkunzip` to give the last member, with the
// ratio to the size before. A linear listing doubles its time with the
// entries.
//
// Then ZIP, LZH and ARJ archives of 5,000 and 60,000 members: the time the
// stand-in takes to list each and to give its last member, beside the
// fastest of the decoders installed here doing the same (7zz, unzip, lsar
// and unar, lhasa, arj), and the ratio of the two. Best of three runs each.
//
//   arctools_bench [largest] [--no-doubling]     (default 16000 entries)
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/arcpeek/archives.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace {

double seconds_of(const std::string& cmd, bool quiet = false) {
  auto start = std::chrono::steady_clock::now();
  if (arctest::sh(cmd) != 0 && !quiet) std::fprintf(stderr, "arctools_bench: failed: %s\n", cmd.c_str());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double best_of(const std::string& cmd, bool quiet = false) {
  double best = 1e9;
  for (int k = 0; k < 3; ++k) best = std::min(best, seconds_of(cmd, quiet));
  return best;
}

bool installed(const std::string& prog) { return arctest::sh("command -v " + prog + " >/dev/null 2>&1") == 0; }

void doubling(const std::string& bin, testsupport::TempDir& t, const std::string& out, int largest) {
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
}

struct Decoder {
  const char* prog;
  std::string cmd;  // with the archive and the member filled in
};

void against_decoders(const std::string& bin, testsupport::TempDir& t, const std::string& out) {
  std::printf("\n%-4s %7s %9s %9s %-9s %6s %9s %9s %-9s %6s\n", "kind", "members", "list s", "fastest", "by",
              "ratio", "member s", "fastest", "by", "ratio");
  for (int n : {5000, 60000}) {
    // The members' files, in directories of a thousand each.
    std::string src = t.mkdir("src" + std::to_string(n));
    arctest::sh("cd " + arctest::q(src) + " && for d in $(seq 0 " + std::to_string((n - 1) / 1000) +
                "); do mkdir D$d; done && seq 0 " + std::to_string(n - 1) +
                " | while read k; do echo \"member $k of the bench, a short text line\" > D$((k / 1000))/M$k.TXT; "
                "done");
    const std::string last = "M" + std::to_string(n - 1) + ".TXT";
    const std::string path = "D" + std::to_string((n - 1) / 1000) + "/" + last;
    for (const char* kind : {"ZIP", "LZH", "ARJ"}) {
      std::string a = t / ("B" + std::to_string(n) + "." + kind), q = arctest::q(a);
      std::string k = kind;
      if (k == "ZIP") {
        arctest::sh("cd " + arctest::q(src) + " && zip -qr " + q + " .");
      } else if (k == "ARJ") {
        arctest::sh("cd " + arctest::q(src) + " && arj a -r -y " + q + " '*' >/dev/null");
      } else {
        // No LZH packer here: stored members, level-0 headers, DOS paths.
        arctest::Members m;
        for (int i = 0; i < n; ++i) {
          std::string p = "D" + std::to_string(i / 1000) + "\\M" + std::to_string(i) + ".TXT";
          m.push_back({p, "member " + std::to_string(i) + " of the bench, a short text line\n"});
        }
        hostwriter::write_text(a, arctest::lzh0(m));
      }
      std::string lower = path;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::vector<Decoder> lists = {{"7zz", "7zz l -slt -ba " + q}, {"lsar", "lsar -j " + q}};
      std::vector<Decoder> gets = {{"7zz", "7zz e -so " + q + " " + path},
                                   {"unar", "unar -q -o - -i " + q + " " + std::to_string(n - 1)}};
      if (k == "ZIP") {
        lists.push_back({"unzip", "unzip -l " + q});
        gets.push_back({"unzip", "unzip -p " + q + " " + path});
      } else if (k == "LZH") {
        lists.push_back({"lha", "lha -l " + q});
        gets.push_back({"lha", "lha -pq " + q + " " + lower});
      } else {
        lists.push_back({"arj", "arj l " + q});
        gets.push_back({"arj", "arj p " + q + " " + last});
      }
      auto fastest = [&](const std::vector<Decoder>& v, std::string& by) {
        double best = 1e9;
        for (const Decoder& d : v) {
          if (!installed(d.prog)) continue;
          double s = best_of(d.cmd + " >/dev/null 2>&1", true);
          if (s < best) best = s, by = d.prog;
        }
        return best;
      };
      std::string run = "cd " + arctest::q(out) + " && PATH=" + arctest::q(bin) + ":$PATH ";
      const std::string lister = k == "ARJ" ? "av " : "fv ";
      const std::string getter = k == "ARJ" ? "av e " : k == "ZIP" ? "pkunzip -o " : "lharc e ";
      double list = best_of(run + lister + q + " >/dev/null 2>&1");
      double get = best_of(run + getter + q + " " + last + " >/dev/null 2>&1");
      arctest::sh("rm -f " + arctest::q(out) + "/*");
      std::string list_by, get_by;
      double list_best = fastest(lists, list_by), get_best = fastest(gets, get_by);
      std::printf("%-4s %7d %9.4f %9.4f %-9s %6.2f %9.4f %9.4f %-9s %6.2f\n", kind, n, list, list_best,
                  list_by.c_str(), list / list_best, get, get_best, get_by.c_str(), get / get_best);
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("WC_BUILD_DIR", WC_DEFAULT_BUILD_DIR, 0);
  int largest = 16000;
  bool doubled = true;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--no-doubling") doubled = false;
    else largest = std::atoi(argv[k]);
  }
  const std::string bin = testsupport::build_path("arctools");
  testsupport::TempDir t;
  std::string out = t.mkdir("out");
  if (doubled) doubling(bin, t, out, largest);
  against_decoders(bin, t, out);
  return 0;
}
