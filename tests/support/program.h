// Running the suite's real programs from a test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The path of a built file below the build directory (WC_BUILD_DIR, which
// ctest sets): build_path("coldlist/coldlist").
std::string build_path(std::string_view rel);

struct Proc {
  int rc = -1;      // exit code, or 128 + the signal that ended it
  std::string out;  // standard output and error stream, as they came
};

// Runs `argv` (argv[0] a path) in `dir` with the KEY=value entries of `env`
// added, and waits for it. With `fsize` above 0 no file may grow past that
// many bytes (SIGXFSZ ignored, so a write fails with EFBIG instead); the
// output comes through a pipe, which no size limit or full disk touches.
Proc run_program(const std::string& dir, const std::vector<std::string>& argv,
                 const std::vector<std::string>& env = {}, unsigned long fsize = 0);

}  // namespace testsupport
