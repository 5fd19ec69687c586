// Read-only access to the host's binary files.
//
// Host files are opened read-only, never created or written, and only when
// they are regular files (a directory, a device or a pipe in a host file's
// place fails the open instead of hanging or reading nonsense). Reads are
// buffered; positions are set by seeking from the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files/dospath.h"

namespace platform {

class HostFile {
 public:
  // Opens the Linux path `path` for reading; nothing when it cannot be
  // opened or is not a regular file. `err` receives errno.
  static std::optional<HostFile> open(const std::string& path, int* err = nullptr);

  HostFile(HostFile&& o) noexcept;
  HostFile& operator=(HostFile&& o) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile();

  // Reads up to out.size() bytes at the current position and advances it;
  // the count read, 0 at end of file or on a read error.
  std::size_t read(std::span<std::uint8_t> out);
  // Reads up to out.size() bytes at `offset`, leaving the position and the
  // buffer alone, so that several threads may call it at once; the count
  // read, 0 at end of file or on a read error.
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // Sets the position, counted from the start of the file.
  void seek(std::uint64_t offset);
  std::uint64_t position() const { return pos_; }
  // The file's length now (it may grow while we read: the host shares it).
  std::uint64_t length() const;
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  explicit HostFile(int fd);
  int fd_ = -1;
  std::uint64_t pos_ = 0;
  // Buffer holding file bytes [buf_start_, buf_start_ + buf_.size()).
  std::vector<std::uint8_t> buf_;
  std::uint64_t buf_start_ = 0;
};

// Opens the host file at the DOS path `dospath`, resolved through `paths`;
// nothing when it does not resolve or cannot be opened.
std::optional<HostFile> open_host(DosPaths& paths, std::string_view dospath);

// Reads a whole small file (at most `limit` bytes) through HostFile.
std::optional<std::vector<std::uint8_t>> read_head(const std::string& path, std::size_t limit,
                                                   int* err = nullptr);

}  // namespace platform
