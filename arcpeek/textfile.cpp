// Sending a text file to the caller (sendafile): a byte at a time as the
// line takes it, paged, and refused at the first binary byte.
#include "arcpeek/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "arcpeek/arcpeek.h"

namespace arcpeek {

namespace {
constexpr int kLineWaitMs = 50;    // longest sleep while the line will not take a byte
constexpr int kStalledSeconds = 2;  // clock seconds without a byte taken: the line is stalled
}  // namespace

bool TextFile::open(const std::string& path) {
  close();
  // Only a regular file is ever opened: a device, a pipe or a link that a
  // tool left in the member's place is refused before an open could act on
  // it, and the open itself neither follows a link, waits nor takes a
  // terminal, in case the entry was swapped in between.
  struct stat before;
  if (fstatat(AT_FDCWD, path.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  len_ = pos_ = 0;
  return true;
}

int TextFile::getc() {
  if (fd_ < 0) return -1;
  if (pos_ == len_) {
    ssize_t n;
    do n = ::read(fd_, buf_, sizeof buf_);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;
    len_ = static_cast<std::size_t>(n);
    pos_ = 0;
  }
  return buf_[pos_++];
}

void TextFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Arcpeek::sendafile(const std::string& thisfile) {
  ns = 0;
  const std::string& path = arcd ? archive_.member : archive_.listpath;
  if (path.empty() || !ci.open(path)) {
    send("\r\n\aSorry, cannot find ");
    send(thisfile);
    // Without a listing the menu still comes: starting over would only
    // find the listing missing again.
    if (arcd) throw Afresh{};
    return;
  }
  sys_.screen.gotoxy(6, 1);
  sys_.screen.out(std::string(39, ' ') + "\r");
  sys_.screen.out("\rTransmitting " + platform::printable(thisfile));

  for (;;) {
    cc = ci.getc();
    int c = get();
    if (c >= 0) {
      sys_.kit.lc_rflush(cport);
      if (c == ' ' && ns == 1) {
        sys_.kit.lc_tflush(cport);
        ci.close();
        if (arcd) archive_.remove_member();
        throw Afresh{};
      }
    }
    if (cc < 0) break;
    if (cc >= 1 && cc <= 6) {
      sendc(kBlink);
      send("\r\n\n\a\aSorry, file is binary/unreadable..");
      sendc(kYellow);
      ci.close();
      sys_.clock.sleep(1);
      sys_.kit.lc_rflush(cport);
      if (arcd)
        archive_.remove_member();
      else
        unlink(archive_.listpath.c_str());
      throw Afresh{};
    }
    if (cc == 12) cc = 10;
    if (cc == 13) ++x;
    if (x > 20 && ns == 0 && cc == 13) paging_prompt();
    line_ready();
    echo(cc);
  }
  sys_.clock.sleep(nap);
  ci.close();
}

// Until the line takes the next byte: clear-to-send on and nothing queued.
// A line that takes nothing for the idle limit ends the door; a line whose
// carrier has gone ends it at once (its status is read for every byte).
void Arcpeek::line_ready() {
  std::int64_t stalled_since = -1;
  for (;;) {
    status = sys_.kit.lc_mstat(cport);
    if (!(status & platform::kMsrDCD)) {
      archive_.remove_member();
      sys_.screen.out("User dropped carrier\n");
      quit();
    }
    if ((status & platform::kMsrCTS) && sys_.kit.lc_ocnt(cport) == 0) return;
    std::int64_t now = sys_.clock.now();
    if (stalled_since < 0) stalled_since = now;
    if (now - stalled_since > kIdleSeconds) quit();
    // A line that has taken nothing for a second or more is a caller who
    // is not there: the call is supervised as at a prompt, so the sysop's
    // ESC (and the caller's time) still end the door.
    if (now - stalled_since >= kStalledSeconds) ckcd();
    sys_.waiter.wait_output(kLineWaitMs);
  }
}

}  // namespace arcpeek
