// The file being sent to the caller as text (the listing or a member).
#pragma once

#include <cstddef>
#include <string>

namespace arcpeek {

// Read-only, a regular file reached without following a link, read in
// blocks and handed out a byte at a time.
class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile() { close(); }
  bool open(const std::string& path);
  // Reads the file open at `fd` (opened as open() would; -1: none), which it then owns.
  bool take(int fd);
  int getc();  // 0..255, or -1 at the end
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  unsigned char buf_[4096];
  std::size_t len_ = 0, pos_ = 0;
};

}  // namespace arcpeek
