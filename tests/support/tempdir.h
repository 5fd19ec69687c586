// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string operator/(std::string_view rel) const;
  // Creates a directory (and its parents) below the temp dir.
  std::string mkdir(std::string_view rel) const;

 private:
  std::string path_;
};

// The whole contents of a file ("" when missing).
std::string slurp(const std::string& path);
bool exists(const std::string& path);

}  // namespace testsupport
