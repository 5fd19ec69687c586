#include "platform/files/nodelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// Whether the lock on `fd` is free now and taken by us: 1 taken, 0 held by
// another, -1 an error (errno set).
int try_lock(int fd) {
  struct flock l{};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &l) == 0) return 1;
  if (errno == EAGAIN || errno == EACCES) return 0;
  if (errno != EINVAL) return -1;
  // A kernel without open-file-description locks.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
  return errno == EWOULDBLOCK ? 0 : -1;
}

// The holder's process id and note: "PID\nNOTE\n".
long read_holder(int fd, std::string& note) {
  char buf[512];
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return 0;
  buf[n] = '\0';
  char* end = nullptr;
  long pid = std::strtol(buf, &end, 10);
  if (*end == '\n') {
    note = end + 1;
    if (!note.empty() && note.back() == '\n') note.pop_back();
  }
  return pid > 0 ? pid : 0;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

NodeLock::State NodeLock::take(const std::string& path, std::string_view note) {
  release();
  error_ = 0;
  holder_ = 0;
  note_.clear();
  // A holder removes the file before it lets go of it: a lock taken on a
  // file that is no longer at `path` is a lock on nothing, and is tried again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st;
    // Only a file of its own: never a link (hard or symbolic) to another
    // file, which the holder's number would overwrite.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1)) {
      ::close(fd);
      fd = -1;
      errno = EINVAL;
    }
    if (fd < 0) {
      error_ = errno == ELOOP ? EINVAL : errno;
      return state_ = State::failed;
    }
    const int got = try_lock(fd);
    if (got < 0) {
      error_ = errno;
      ::close(fd);
      return state_ = State::failed;
    }
    if (got == 0) {
      holder_ = read_holder(fd, note_);
      ::close(fd);
      return state_ = State::busy;
    }
    struct stat now;
    if (lstat(path.c_str(), &now) != 0 || !same_file(now, st)) {
      ::close(fd);
      continue;
    }
    const std::string pid = std::to_string(getpid()) + "\n" + (note.empty() ? "" : std::string(note) + "\n");
    if (ftruncate(fd, 0) == 0) {
      [[maybe_unused]] ssize_t n = pwrite(fd, pid.data(), pid.size(), 0);
    }
    fd_ = fd;
    path_ = path;
    return state_ = State::taken;
  }
  error_ = EAGAIN;
  return state_ = State::failed;
}

void NodeLock::release() {
  if (fd_ >= 0) {
    unlink(path_.c_str());  // still held: nobody can have taken it meanwhile
    ::close(fd_);
  }
  fd_ = -1;
  path_.clear();
  state_ = State::none;
}

}  // namespace platform
