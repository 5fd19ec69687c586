// A list file under construction: a temporary file in the list's directory,
// renamed over the list once everything is written and on disk, so a failed
// run never leaves a half list behind and the old list stays whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arealist {

class ListFile {
 public:
  ListFile() = default;
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  ~ListFile() { abandon(); }

  // Creates the temporary file for the Linux path `target`; false with
  // error() set. A target that is a symbolic link is replaced where the link
  // points, so the link stays; the new file keeps the old one's owner and
  // permissions.
  bool create(const std::string& target);

  // Appends `text`; false (and error() set) once a write has failed.
  bool write(std::string_view text);

  // Syncs the file and renames it over the target; false with error() set.
  bool commit();
  // Removes the temporary file.
  void abandon();

  int error() const { return errno_; }

 private:
  std::string target_, dir_, tmp_;
  int fd_ = -1;
  int errno_ = 0;
  std::uint64_t written_ = 0, flushed_ = 0;  // bytes written, and handed to the disk so far
};

}  // namespace arealist
