// A node directory's lock: one holder at a time, for as long as it keeps
// the object, and gone with its holder however that ends (an exit, a
// SIGKILL, a power loss), so nothing stale can keep the next one out.
//
// It is an open-file-description lock on a lock file in the directory (an
// flock where the kernel has no such locks), which holds the holder's
// process id and a line of its own (a note) for the one refused to read. The holder removes the file as
// it lets go (a taker that finds its file gone from under it tries again),
// so only a holder that died leaves it, and the next one takes it over.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class NodeLock {
 public:
  enum class State {
    none,    // not tried, or released
    taken,   // this object holds the lock
    busy,    // another live process holds it
    failed,  // the lock file could not be made or locked (see error())
  };

  NodeLock() = default;
  ~NodeLock() { release(); }
  NodeLock(const NodeLock&) = delete;
  NodeLock& operator=(const NodeLock&) = delete;

  // Tries to take the lock on the file `path` (made when missing) without
  // waiting. A link, a directory or a device in its place is not used.
  State take(const std::string& path, std::string_view note = {});
  void release();

  State state() const { return state_; }
  // The errno of a failed take; the holder's process id after a busy one
  // (0 when it could not be read).
  int error() const { return error_; }
  long holder() const { return holder_; }
  const std::string& holder_note() const { return note_; }

 private:
  int fd_ = -1;
  std::string path_;
  State state_ = State::none;
  int error_ = 0;
  long holder_ = 0;
  std::string note_;
};

}  // namespace platform
