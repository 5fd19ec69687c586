// The directory a tool works in, and the safe way to what it left there.
//
// A tool run by a root door runs as a user of its own and owns its working
// directory; it may change that directory's mode (Landlock does not govern
// chmod), so another local user may then write in it. The door's own
// directory around it stays the door's, so no one can rename the tool's
// directory or put a link in its place; and the door looks in it only
// through the descriptor it kept when it made it, and opens what is in it
// without following a link at any component, so whatever is done to names
// the door reads only what the tool left inside.
#pragma once

#include <string>
#include <string_view>

#include "platform/run/tools.h"

namespace platform {

class ToolDir {
 public:
  ToolDir() = default;
  ~ToolDir() { remove(); }
  ToolDir(const ToolDir&) = delete;
  ToolDir& operator=(const ToolDir&) = delete;

  // Makes a fresh directory "<parent>/<prefix>XXXXXX" (the X's random),
  // mode 0700, and keeps its descriptor. `parent` must be a directory of
  // the runner's that the tools cannot write in. False when it cannot be
  // made (the old one, if any, is removed first).
  bool make(const std::string& parent, std::string_view prefix);
  // The same inside another one, reached through its descriptor.
  bool make(const ToolDir& parent, std::string_view prefix);
  bool made() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  // Makes it the run's working directory and, when the run is confined,
  // the one directory it may write in: the runner reaches it, hands it to
  // the tool's user and grants it through the descriptor, never the path.
  void give(ToolRun& r) const;

  // The name of the entry that equals `name` but for letter case ("" when
  // there is none).
  std::string entry_named(std::string_view name) const;
  // open_beneath() inside it.
  int open_file(std::string_view rel) const;

  // Removes it with everything in it, following no link; afterwards it is
  // not made.
  void remove();

 private:
  bool make_in(int parent_fd, const std::string& parent, std::string_view prefix);  // takes parent_fd

  int parent_fd_ = -1;
  int fd_ = -1;
  std::string name_;
  std::string path_;
};

// Opens `rel` below the directory `dirfd` for reading, only when it is a
// regular file with one link (so not a hard link to a file elsewhere),
// reached without following a link at any component and without leaving
// the directory (no "..", no absolute path). Nothing else is ever opened:
// a device or a pipe in its place is refused before any open. The
// descriptor, or -1 with errno set.
int open_beneath(int dirfd, std::string_view rel);

// Removes the directory `name` of `parent` with everything in it, following
// no link (a tool directory that a run which died left behind). Nothing
// when it is not a directory.
void remove_dir(const std::string& parent, std::string_view name);

}  // namespace platform
