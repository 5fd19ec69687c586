// The floppy disk service: verify the first sector of drive A: or B:, and
// reset the drive.
//
// On Linux a drive is the device (or disk image) named by DOSDISK_A or
// DOSDISK_B, /dev/fd0 and /dev/fd1 by default. Verifying reads the first
// 512 bytes; a drive that does not answer within the time limit counts as
// not ready, so a batch file asking about an empty or dead drive never hangs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/machine/env.h"

namespace platform {

// Status of a verify: 0 is success, anything else a failure.
inline constexpr int kDiskOk = 0x00;
inline constexpr int kDiskSectorNotFound = 0x04;  // the sector could not be read whole
inline constexpr int kDiskTimeout = 0x80;         // no answer: no disk, no drive, no device

class DiskService {
 public:
  virtual ~DiskService() = default;
  // Verifies sector 1, head 0, track 0 of drive `drive` (0 = A:, 1 = B:):
  // checks that it can be read, without handing its bytes over; the status.
  virtual int verify(int drive) = 0;
  // Resets the drive; the outcome is not reported.
  virtual void reset(int drive) = 0;
};

// The drives as Linux devices.
class DeviceDisk final : public DiskService {
 public:
  // `timeout_ms` bounds each verify and each reset.
  explicit DeviceDisk(const Environment& env, int timeout_ms = 5000);
  // The Linux path of drive `drive`.
  std::string device(int drive) const;
  int verify(int drive) override;
  // The floppy driver's reset request, where the device is a floppy drive;
  // nothing for any other device or image.
  void reset(int drive) override;

 private:
  const Environment& env_;
  int timeout_ms_;
};

// A disk service with a status per drive, recording its calls, for tests.
class FakeDisk final : public DiskService {
 public:
  int status[2] = {kDiskOk, kDiskOk};
  std::vector<std::string> calls;  // "verify 0", "reset 0", ...
  std::function<void(int)> on_reset;
  int verify(int drive) override;
  void reset(int drive) override;
};

}  // namespace platform
