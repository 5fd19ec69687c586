#include "platform/files/disk.h"

#include <fcntl.h>
#include <linux/fd.h>
#include <linux/major.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace platform {

namespace {

constexpr std::size_t kSector = 512;

// Runs `job` in a child process and returns the status byte it reports, or
// kDiskTimeout when it gives none within `timeout_ms` (the child is then
// killed). A device that hangs in the kernel hangs only the child. `job`
// runs after fork(), so it may only make plain system calls.
template <typename Job>
int run_bounded(int timeout_ms, Job job) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return kDiskTimeout;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return kDiskTimeout;
  }
  if (pid == 0) {
    close(fds[0]);
    const auto status = static_cast<unsigned char>(job());
    ssize_t w;
    do {
      w = write(fds[1], &status, 1);
    } while (w < 0 && errno == EINTR);
    _exit(0);
  }
  close(fds[1]);

  int status = kDiskTimeout;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    unsigned char byte;
    ssize_t got;
    do {
      got = read(fds[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1) status = byte;
    break;  // a byte, or the child ended without one
  }
  close(fds[0]);

  // Reap the child; one stuck in an uninterruptible wait is left behind
  // rather than holding up the answer.
  kill(pid, SIGKILL);
  for (int i = 0; i < 60; ++i) {
    const pid_t w = waitpid(pid, nullptr, WNOHANG);
    if (w == pid || (w < 0 && errno != EINTR)) break;
    poll(nullptr, 0, i < 10 ? 1 : 20);
  }
  return status;
}

bool is_floppy_drive(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && major(st.st_rdev) == FLOPPY_MAJOR;
}

}  // namespace

DeviceDisk::DeviceDisk(const Environment& env, int timeout_ms) : env_(env), timeout_ms_(timeout_ms) {}

std::string DeviceDisk::device(int drive) const {
  const std::string letter(1, static_cast<char>('A' + drive));
  if (auto v = env_.get("DOSDISK_" + letter); v && !v->empty()) return *v;
  return "/dev/fd" + std::to_string(drive);
}

int DeviceDisk::verify(int drive) {
  const std::string path = device(drive);
  const char* p = path.c_str();
  return run_bounded(timeout_ms_, [p] {
    // O_NONBLOCK keeps the open itself from waiting (on a FIFO, a terminal,
    // a floppy drive's media check); the read then may wait, bounded.
    const int fd = open(p, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return kDiskTimeout;
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    unsigned char sector[kSector];
    std::size_t done = 0;
    while (done < kSector) {
      const ssize_t got = read(fd, sector + done, kSector - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    close(fd);
    return done == kSector ? kDiskOk : kDiskSectorNotFound;
  });
}

void DeviceDisk::reset(int drive) {
  const std::string path = device(drive);
  if (!is_floppy_drive(path)) return;
  const char* p = path.c_str();
  run_bounded(timeout_ms_, [p] {
    // Access mode 3 opens a block device for ioctls only, which the floppy
    // driver requires for its reset; plain read-only is the fallback.
    int fd = open(p, O_ACCMODE | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fd = open(p, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return kDiskTimeout;
    const int r = ioctl(fd, FDRESET, FD_RESET_ALWAYS);
    close(fd);
    return r == 0 ? kDiskOk : kDiskTimeout;
  });
}

int FakeDisk::verify(int drive) {
  calls.push_back("verify " + std::to_string(drive));
  return status[drive & 1];
}

void FakeDisk::reset(int drive) {
  calls.push_back("reset " + std::to_string(drive));
  if (on_reset) on_reset(drive);
}

}  // namespace platform
