// ARCPEEK on a slow line: a caller reading at 960 bytes/s (a 9600 bit/s
// modem) takes a 100 KB member in nonstop mode, then sits at the file menu
// for 10 seconds. Prints the transfer time against the line time and the
// door's processor time in both phases.
//
//   arcpeek_bench [kilobytes]      (default 100)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/arcpeek/archives.h"
#include "tests/support/caller.h"
#include "tests/support/homes.h"
#include "tests/support/node.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace {

// User and system time of a process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The second field is the program name in parentheses and may itself hold blanks or parentheses,
  // so counting starts after the last one, at field 3.
  std::istringstream in(s.substr(s.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && in >> field; ++k) {
    if (k == 14) utime = std::stoull(field);
    if (k == 15) stime = std::stoull(field);
  }
  // Both times are in clock ticks; at 100 ticks a second, 250 ticks are 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Shows at most the last 600 bytes the caller received, and returns 1 so that main can return the
// call directly.
int fail(const char* what, const testsupport::DoorCall& d) {
  std::fprintf(stderr, "arcpeek_bench: %s\n--- the caller saw the last of:\n%s\n", what,
               d.caller_saw().substr(d.caller_saw().size() > 600 ? d.caller_saw().size() - 600 : 0).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The 0 keeps a value already set in the environment.
  setenv("WC_BUILD_DIR", WC_DEFAULT_BUILD_DIR, 0);
  const int kb = argc > 1 ? std::atoi(argv[1]) : 100;
  const int rate = 960;

  testsupport::TempDir t;
  std::string node = t.mkdir("node"), src = t.mkdir("src"), dl = t.mkdir("dl");
  std::string text;
  // Each line is 64 bytes up to number 999999, so the default 100 KB takes 1600 lines. The numbers
  // make every line different.
  for (int n = 1; text.size() < static_cast<std::size_t>(kb) * 1024; ++n) {
    char line[80];
    std::snprintf(line, sizeof line, "%06d the quick brown fox jumps over the lazy dog, 0123456789\r\n", n);
    text += line;
  }
  // The mark that ends the timing; it occurs once, after all the numbered lines.
  text += "END OF MEMBER\r\n";
  if (!arctest::make_archive(src, dl + "/BENCH.ZIP", {{"BIG.TXT", text}})) return 1;
  auto host = testsupport::ArcpeekNode::on_com1("9600", "9600");
  host.doorsys[9] = "BENCH CALLER";
  host.write(node, node);
  testsupport::arctools_first_on_path();

  testsupport::DoorCall::Options o;
  o.program = testsupport::build_path("arcpeek/arcpeek");
  o.args = {"C:\\DL\\BENCH.ZIP", "60"};
  o.cwd = node;
  o.env = {{"DOSDRIVE_C", t.path()}};
  o.com = 1;
  testsupport::DoorCall d(o);
  const std::string menu = ", [R]ead a file, [Q]uit: ";
  if (!d.expect(menu, 20)) return fail("no file menu", d);
  d.send("R");
  if (!d.expect("or [Enter] to quit: ", 10)) return fail("no name prompt", d);
  d.send("BIG.TXT\r");
  if (!d.expect("[C]ontinue, [S]top, [N]onstop: ", 20)) return fail("no paging prompt", d);
  // Taken before "N" is sent, so the first page and the prompts, which came before the rate was
  // set, do not count as transferred bytes.
  const std::size_t before = d.caller_saw().size();
  d.set_read_rate(rate);
  const double cpu0 = cpu_seconds(d.pid());
  const auto t0 = std::chrono::steady_clock::now();
  d.send("N");
  // At 960 bytes/s, 600 s are enough for 576,000 bytes; an argument beyond about 560 KB runs into
  // this limit and fails.
  if (!d.expect("END OF MEMBER\r\n", 600)) return fail("the member did not arrive", d);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu1 = cpu_seconds(d.pid());
  const std::size_t got = d.caller_saw().size() - before;
  // Worked out from the bytes that really arrived, not from the member's size: 96,000 bytes are
  // 100 s of line time, so an arrival after 105 s prints 1.050.
  const double line_time = static_cast<double>(got) / rate;

  d.set_read_rate(0);
  if (!d.expect(menu, 20)) return fail("no file menu after the member", d);
  // Sampled only once the menu is back, so that work left over from the member is not counted as
  // idle time.
  const double idle0 = cpu_seconds(d.pid());
  d.pump(10000);
  const double idle1 = cpu_seconds(d.pid());
  d.send("Q");
  d.wait_exit(10);

  std::printf("nonstop member: %zu bytes in %.2f s at %d bytes/s: %.3f x the line time (target <= 1.11)\n", got,
              secs, rate, secs / line_time);
  std::printf("door processor time while sending: %.3f s, %.2f %% of a core (target <= 5 %%)\n", cpu1 - cpu0,
              100.0 * (cpu1 - cpu0) / secs);
  std::printf("idle 10 s at the file menu: %.3f s of processor time (target <= 0.1 s)\n", idle1 - idle0);
  // The targets are only printed for comparison; missing one does not change the exit code.
  return 0;
}
