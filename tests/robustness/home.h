// A host home directory for the damaged-data tables: a temp dir that is also
// drive C:, files written from buffers, and the report modules run in-process
// on fakes so that the sanitizers see every read.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fakes/fakesystem.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace robust {

using hostwriter::Buffer;

struct Ran {
  int rc = -1;
  std::string out;  // standard output
  std::string err;  // error stream
};

struct Home {
  testsupport::TempDir t;

  std::string operator/(std::string_view rel) const { return t / rel; }

  // Writes `b` to `rel`, making its directories.
  void put(const std::string& rel, const Buffer& b) const {
    const std::filesystem::path p = t / rel;
    std::filesystem::create_directories(p.parent_path());
    ASSERT_TRUE(hostwriter::write_file(p.string(), b)) << rel;
  }
  // Puts a dangling symbolic link where `rel` was.
  void dangle(const std::string& rel) const {
    std::filesystem::remove_all(t / rel);
    ASSERT_EQ(symlink("no-such-file", (t / rel).c_str()), 0) << rel;
  }
  // Puts a named pipe nobody writes to where `rel` was: a naive open would wait forever.
  void pipe(const std::string& rel) const {
    std::filesystem::remove_all(t / rel);
    ASSERT_EQ(mkfifo((t / rel).c_str(), 0600), 0) << rel;
  }
  void directory(const std::string& rel) const {
    std::filesystem::remove_all(t / rel);
    std::filesystem::create_directories(t / rel);
  }

  // Runs `body(sys)` on 7 March 1992 in the home directory; `body` returns the exit code.
  template <typename Body>
  Ran run(Body body) const {
    platform::FakeSystem sys(t.path(), {{"DOSDRIVE_C", t.path()}});
    sys.clock.set_date(1992, 3, 7);
    Ran r;
    r.rc = body(sys.get());
    r.out = sys.con.stdout_text;
    r.err = sys.con.stderr_text;
    return r;
  }
};

inline void poke(Buffer& b, std::size_t off, std::uint8_t v) {
  if (b.size() <= off) b.resize(off + 1, 0);
  b[off] = v;
}
inline void fill(Buffer& b, std::size_t off, std::size_t n, std::uint8_t v) {
  for (std::size_t i = 0; i < n; ++i) poke(b, off + i, v);
}

// Permission cases mean nothing to root, who reads everything.
inline bool running_as_root() { return geteuid() == 0; }

// One row of a damage table: how the board is spoiled, and what the run gives.
template <typename Board>
struct Case {
  const char* what;
  std::function<void(Board&)> edit;   // the buffers, before they are written
  std::function<void(Board&)> after;  // the file system, after
  int rc;
  std::string out;   // standard output, whole
  std::string more;  // what else the table checks: the list, the error stream
  bool needs_nonroot = false;
};

// For each case: a fresh board (its home in member h), spoiled, written, and
// the program run on it by `program(sys)`; the exit code and standard output
// are checked here, the rest by `check(board, case, ran)`.
template <typename Board, typename Program, typename Check>
void each_case(const std::vector<Case<Board>>& cases, Program program, Check check) {
  for (const Case<Board>& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_nonroot && running_as_root()) continue;
    Board b;
    c.edit(b);
    b.write();
    c.after(b);
    const Ran r = b.h.run(program);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.out, c.out);
    check(b, c, r);
  }
}

}  // namespace robust
