#include "platform/run/tooldir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/files/dosname.h"

namespace platform {

namespace {

// openat2, as the kernel's interface defines it (the build machine's
// headers may be older than the kernel the door runs on).
struct OpenHow {
  std::uint64_t flags;
  std::uint64_t mode;
  std::uint64_t resolve;
};
constexpr std::uint64_t kResolveNoXdev = 0x01;
constexpr std::uint64_t kResolveNoMagiclinks = 0x02;
constexpr std::uint64_t kResolveNoSymlinks = 0x04;
constexpr std::uint64_t kResolveBeneath = 0x08;
#ifdef SYS_openat2
constexpr long kOpenat2 = SYS_openat2;
#else
constexpr long kOpenat2 = 437;  // the same number on every architecture
#endif

// Opens `rel` below `dirfd` with `flags`, following no link and staying
// below: in one call where the kernel has openat2, else one component at a
// time, each opened without following a link, ".." refused.
int open_no_links(int dirfd, const std::string& rel, int flags) {
  static std::atomic<bool> have_openat2{true};
  if (rel.empty() || rel[0] == '/') {
    errno = EINVAL;
    return -1;
  }
  if (have_openat2) {
    OpenHow how{static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC), 0,
                kResolveBeneath | kResolveNoSymlinks | kResolveNoMagiclinks | kResolveNoXdev};
    long fd = syscall(kOpenat2, dirfd, rel.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    if (errno == ENOSYS) have_openat2 = false;  // an older kernel (EPERM: a filter that may be lifted)
  }
  int cur = dirfd;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = rel.find('/', at);
    const std::string comp = rel.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const bool last = end == std::string::npos;
    int next = -1;
    if (comp == "..") {
      errno = EXDEV;
    } else if (comp.empty() || comp == ".") {
      next = last ? openat(cur, ".", flags | O_CLOEXEC) : dup(cur);
    } else {
      next = openat(cur, comp.c_str(), (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
    }
    if (cur != dirfd) close(cur);
    if (next < 0 || last) return next;
    cur = next;
    at = end + 1;
  }
}

bool one_regular_file(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// The names in the directory `fd` but "." and "..".
std::vector<std::string> names_in(int fd) {
  std::vector<std::string> names;
  int dup_fd = dup(fd);
  if (dup_fd < 0) return names;
  DIR* d = fdopendir(dup_fd);
  if (!d) {
    close(dup_fd);
    return names;
  }
  rewinddir(d);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(d);
  return names;
}

// Removes everything inside the directory `fd`, following no link. One
// descriptor is held per level of the tree.
void empty_out(int fd) {
  for (const std::string& name : names_in(fd)) {
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // already gone
    if (S_ISDIR(st.st_mode)) {
      // A directory a tool left unreadable: it is the runner's or the
      // tool's own, so its mode may be put right.
      int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 && errno == EACCES && fchmodat(fd, name.c_str(), 0700, 0) == 0)
        sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        fchmod(sub, 0700);
        empty_out(sub);
        close(sub);
      }
      unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(fd, name.c_str(), 0);
    }
  }
}

}  // namespace

int open_beneath(int dirfd, std::string_view rel_view) {
  const std::string rel(rel_view);
  const std::size_t slash = rel.rfind('/');
  const std::string last = slash == std::string::npos ? rel : rel.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") {
    errno = EINVAL;
    return -1;
  }
  int parent = dirfd;
  if (slash != std::string::npos) {
    parent = open_no_links(dirfd, rel.substr(0, slash), O_PATH | O_DIRECTORY);
    if (parent < 0) return -1;
  }
  // Looked at before it is opened, so that a device or a pipe is never
  // opened at all; then opened without following a link, and it must
  // still be the file that was looked at.
  struct stat before, st;
  int fd = -1;
  if (fstatat(parent, last.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
  } else if (!one_regular_file(before)) {
    errno = S_ISLNK(before.st_mode) ? ELOOP : EINVAL;
  } else {
    fd = open_no_links(parent, last, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0 &&
        (fstat(fd, &st) != 0 || !one_regular_file(st) || st.st_ino != before.st_ino || st.st_dev != before.st_dev)) {
      close(fd);
      fd = -1;
      errno = EINVAL;
    }
  }
  if (parent != dirfd) {
    int e = errno;
    close(parent);
    errno = e;
  }
  return fd;
}

bool ToolDir::make(const std::string& parent, std::string_view prefix) {
  remove();
  int pfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return pfd >= 0 && make_in(pfd, parent, prefix);
}

bool ToolDir::make(const ToolDir& parent, std::string_view prefix) {
  remove();
  int pfd = parent.fd_ >= 0 ? fcntl(parent.fd_, F_DUPFD_CLOEXEC, 0) : -1;
  return pfd >= 0 && make_in(pfd, parent.path_, prefix);
}

bool ToolDir::make_in(int pfd, const std::string& parent, std::string_view prefix) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int tries = 0; tries < 100; ++tries) {
    unsigned char r[6];
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) break;
    std::string name(prefix);
    for (unsigned char c : r) name += kLetters[c % (sizeof kLetters - 1)];
    if (mkdirat(pfd, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    int fd = openat(pfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
      if (fd >= 0) close(fd);
      break;
    }
    fchmod(fd, 0700);  // whatever the umask
    parent_fd_ = pfd;
    fd_ = fd;
    name_ = name;
    path_ = parent + "/" + name;
    return true;
  }
  close(pfd);
  return false;
}

void ToolDir::give(ToolRun& r) const {
  r.dir = path_;
  r.dir_fd = fd_;
  r.confine.write_dir = path_;
}

std::string ToolDir::entry_named(std::string_view name) const {
  if (fd_ < 0) return "";
  for (const std::string& n : names_in(fd_))
    if (same_name(n, name)) return n;
  return "";
}

int ToolDir::open_file(std::string_view rel) const {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  return open_beneath(fd_, rel);
}

void remove_dir(const std::string& parent, std::string_view name_view) {
  const std::string name(name_view);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return;
  const int pfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pfd < 0) return;
  const int fd = openat(pfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    fchmod(fd, 0700);
    empty_out(fd);
    close(fd);
    unlinkat(pfd, name.c_str(), AT_REMOVEDIR);
  }
  close(pfd);
}

void ToolDir::remove() {
  if (fd_ >= 0) {
    fchmod(fd_, 0700);
    empty_out(fd_);
    close(fd_);
    unlinkat(parent_fd_, name_.c_str(), AT_REMOVEDIR);
  }
  if (parent_fd_ >= 0) close(parent_fd_);
  parent_fd_ = fd_ = -1;
  name_.clear();
  path_.clear();
}

}  // namespace platform
