/*
 * Makes a uniquely named directory and deletes it with its owner, and offers small helpers for
 * reading and finding files.
 */
#include "tests/support/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/wctest.XXXXXX";
  // mkdtemp replaces the X's in the string itself, so `tmpl` holds the real name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The calls below report through `ec` instead of throwing, as an exception must not leave a
  // destructor.
  std::error_code ec;
  // Give back write and search rights a test may have taken away.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator hands out a directory before it opens it, so rights added here are in place
    // when increment() goes down into it.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

std::string TempDir::mkdir(std::string_view rel) const {
  std::string p = *this / rel;
  std::filesystem::create_directories(p);
  return p;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  // With a missing file nothing is inserted, which leaves the result empty.
  ss << f.rdbuf();
  return ss.str();
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace testsupport
