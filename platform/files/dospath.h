// DOS paths on a Linux file system.
//
// The host's files hold DOS paths (C:\BBS\FILES\, FILES\AREA1\) and names in
// upper case, while the files sit on disk in whatever case a copy left them.
// DosPaths turns such a path into a Linux path:
//   - a drive letter X: maps to the directory named by DOSDRIVE_X; an
//     unmapped drive resolves to nothing, so the open fails;
//   - a path without a drive is relative to the base directory (the current
//     directory), or absolute from / when it starts with a separator;
//   - both \ and / separate components;
//   - ".." goes up one directory, but not above the root of the drive
//     (C:\.. is C:\; for a relative path, the drive that holds the base);
//   - each component is matched without regard to letter case, the exact
//     name first. Directory listings are cached for the life of the object.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files/dosname.h"  // names are found as dosname.h compares them
#include "platform/machine/env.h"

namespace platform {

class DosPaths {
 public:
  explicit DosPaths(const Environment& env, std::string base = ".");

  // The Linux path of an existing file or directory, or nothing when the
  // drive is unmapped or a component does not exist.
  std::optional<std::string> resolve(std::string_view dospath);

  // The Linux path at which to create `dospath`: the directory resolved as
  // above; the last component is an existing entry of the same name in any
  // letter case (so it is replaced, not doubled), or the name as given.
  std::optional<std::string> resolve_for_create(std::string_view dospath);

  // The Linux directory a DOS directory path names ("" names the base
  // directory); nothing when it does not exist.
  std::optional<std::string> resolve_dir(std::string_view dosdir);

  // The Linux path of the entry `name` of the resolved Linux directory
  // `linuxdir`, matched as resolve() matches one component; nothing when
  // there is none. resolve_dir(D) then resolve_in(that, N) finds what
  // resolve(D + N) finds, without walking D again.
  std::optional<std::string> resolve_in(const std::string& linuxdir, const std::string& name);

  // The names in a resolved Linux directory, or nothing when it cannot be
  // listed. Cached: each directory is listed once.
  const std::vector<std::string>* listing(const std::string& linuxdir);

  // The Linux directory that stands for the root of the drive holding the
  // base directory: the DOSDRIVE_X mapping that contains it, else "/".
  std::string root_of_current_drive();

  const std::string& base() const { return base_; }

 private:
  struct Listing {
    bool ok = false;
    std::vector<std::string> names;                           // as stored, sorted
    std::unordered_map<std::string, std::string> by_exact;    // name -> name
    std::unordered_map<std::string, std::string> by_upper;    // upper -> first name
  };
  const Listing& list(const std::string& linuxdir);
  // Start directory and remaining components of a DOS path.
  std::optional<std::pair<std::string, std::vector<std::string>>> split(std::string_view dospath) const;
  std::optional<std::string> find_in(const std::string& dir, const std::string& name);
  std::optional<std::string> walk(const std::string& start, const std::vector<std::string>& parts,
                                  bool& looked_up);
  int base_depth();

  const Environment& env_;
  std::string base_;
  std::unordered_map<std::string, Listing> cache_;
};

}  // namespace platform
