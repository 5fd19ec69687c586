// DRIVEOK: tells a batch file, through the exit code, whether floppy drive
// A: or B: holds a disk whose first sector can be read.
#pragma once

#include <string>
#include <vector>

#include "platform/machine/console.h"
#include "platform/files/disk.h"

namespace driveok {

class Driveok {
 public:
  Driveok(platform::Console& console, platform::DiskService& disk) : console_(console), disk_(disk) {}

  // One check; the exit code: 0 for a ready drive, 1 for every other outcome.
  int run(const std::vector<std::string>& args);

  char letter = 0;  // the drive letter, upper-cased
  int drive = 0;    // 0 for A:, 1 for B:
  int status = 0;   // of the verify: 0 is success

 private:
  platform::Console& console_;
  platform::DiskService& disk_;
};

}  // namespace driveok
