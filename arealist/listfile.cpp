#include "arealist/listfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace arealist {

namespace {
// Written bytes are handed to the disk in steps of this size while the list
// is still being written, so that the final sync has little left to do.
constexpr std::uint64_t kWriteback = 8u << 20;
}  // namespace

bool ListFile::create(const std::string& target) {
  target_ = target;
  struct stat lst;
  if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  const std::string& t = target_;
  const auto slash = t.rfind('/');
  dir_ = slash == std::string::npos ? "." : t.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? t : t.substr(slash + 1);
  tmp_ = dir_ + "/." + base + ".XXXXXX";
  fd_ = mkostemp(tmp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    errno_ = errno;
    tmp_.clear();
    return false;
  }
  // The new list keeps the old one's permissions; a first list gets the
  // usual ones for a new file.
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    (void)fchown(fd_, st.st_uid, st.st_gid);
    (void)fchmod(fd_, st.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(fd_, 0666 & ~mask);
  }
  return true;
}

bool ListFile::write(std::string_view text) {
  std::size_t done = 0;
  while (errno_ == 0 && done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      errno_ = errno;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  written_ += done;
  if (errno_ == 0 && written_ - flushed_ >= kWriteback) {
    // Start writing back what is there; the sync in commit() waits for it.
    (void)sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(written_ - flushed_),
                          SYNC_FILE_RANGE_WRITE);
    flushed_ = written_;
  }
  return errno_ == 0;
}

bool ListFile::commit() {
  if (errno_ == 0 && fsync(fd_) != 0) errno_ = errno;
  if (::close(fd_) != 0 && errno_ == 0) errno_ = errno;
  fd_ = -1;
  if (errno_ == 0 && ::rename(tmp_.c_str(), target_.c_str()) != 0) errno_ = errno;
  if (errno_ != 0) return false;
  tmp_.clear();
  // Make the rename itself durable.
  const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void ListFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
}

}  // namespace arealist
