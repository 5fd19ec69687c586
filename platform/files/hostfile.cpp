/*
 * Reads regular files through a 64 KiB buffer that follows the position. read() copies from the
 * buffer and refills it with pread where the position falls outside, so the kernel's own file
 * offset is not used and seek() needs no system call. open_host() and read_head() both go through
 * HostFile::open(), which refuses anything but a regular file.
 */
#include "platform/files/hostfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
constexpr std::size_t kBufSize = 64 * 1024;
}

std::optional<HostFile> HostFile::open(const std::string& path, int* err) {
  // O_NONBLOCK so that a FIFO in the file's place cannot block the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (err) *err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return std::nullopt;
  }
  // The flag was needed only for the open itself; reads are to block as usual.
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return HostFile(fd);
}

HostFile::HostFile(int fd) : fd_(fd) {}

HostFile::HostFile(HostFile&& o) noexcept
    : fd_(o.fd_), pos_(o.pos_), buf_(std::move(o.buf_)), buf_start_(o.buf_start_) {
  // Ownership has moved: otherwise both destructors would close the same descriptor.
  o.fd_ = -1;
}

HostFile& HostFile::operator=(HostFile&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    pos_ = o.pos_;
    buf_ = std::move(o.buf_);
    buf_start_ = o.buf_start_;
    o.fd_ = -1;
  }
  return *this;
}

HostFile::~HostFile() { close(); }

void HostFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buf_.clear();
}

// The buffer stays, so a seek back into it costs no read. An offset past the end is accepted, and
// the next read() returns 0.
void HostFile::seek(std::uint64_t offset) { pos_ = offset; }

std::uint64_t HostFile::length() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t HostFile::read(std::span<std::uint8_t> out) {
  if (fd_ < 0) return 0;
  std::size_t done = 0;
  while (done < out.size()) {
    // With a full buffer starting at 65536, position 70000 is served from index 4464. An empty
    // buffer never matches, which forces the first refill.
    if (pos_ >= buf_start_ && pos_ < buf_start_ + buf_.size()) {
      const std::size_t at = static_cast<std::size_t>(pos_ - buf_start_);
      const std::size_t n = std::min(buf_.size() - at, out.size() - done);
      std::memcpy(out.data() + done, buf_.data() + at, n);
      done += n;
      pos_ += n;
      continue;
    }
    // Refill the buffer at the current position.
    buf_.resize(kBufSize);
    ssize_t got;
    do {
      got = ::pread(fd_, buf_.data(), kBufSize, static_cast<off_t>(pos_));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      // Dropping the buffer makes the next read() ask the file again, so bytes appended since then
      // are found.
      buf_.clear();
      break;
    }
    buf_.resize(static_cast<std::size_t>(got));
    buf_start_ = pos_;
  }
  return done;
}

std::size_t HostFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (fd_ >= 0 && done < out.size()) {
    const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::optional<HostFile> open_host(DosPaths& paths, std::string_view dospath) {
  auto path = paths.resolve(dospath);
  if (!path) return std::nullopt;
  return HostFile::open(*path);
}

std::optional<std::vector<std::uint8_t>> read_head(const std::string& path, std::size_t limit,
                                                   int* err) {
  auto f = HostFile::open(path, err);
  if (!f) return std::nullopt;
  std::vector<std::uint8_t> data(limit);
  // Shrinks to the count read; a file longer than `limit` is cut there without an error.
  data.resize(f->read(data));
  return data;
}

}  // namespace platform
