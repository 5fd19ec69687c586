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
  return take(fd);
}

bool TextFile::take(int fd) {
  close();
  fd_ = fd;
  len_ = pos_ = 0;
  return fd >= 0;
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
  const bool opened = arcd ? ci.take(archive_.open_member()) : !archive_.listpath.empty() && ci.open(archive_.listpath);
  if (!opened) {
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
  if (arcd) record_.members.push_back(thisfile);  // a member read, however far

  for (;;) {
    cc = ci.getc();
    int c = get();
    if (c >= 0) {
      call_.discard_input();
      if (c == ' ' && ns == 1) {
        call_.discard_output();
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
      call_.pause(1);
      call_.discard_input();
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
    if (arcd) ++record_.bytes;
  }
  call_.pause(nap);
  ci.close();
}

// Until the line takes the next byte: clear-to-send on and nothing queued.
void Arcpeek::line_ready() { call_.wait_byte_room(byte_wait_); }

// A line that takes nothing for the idle limit ends the door; a line whose
// carrier has gone ends it at once (its status is read for every byte).
doorkit::ByteWait Arcpeek::line_watch() {
  doorkit::ByteWait w;
  w.stall_seconds = kStalledSeconds;
  w.give_up_seconds = kIdleSeconds;
  w.pass_ms = kLineWaitMs;
  w.lost = [this] { dropped(); };
  // A line that has taken nothing for a second or more is a caller who
  // is not there: the call is supervised as at a prompt, so the sysop's
  // ESC (and the caller's time) still end the door.
  w.stalled = [this] { ckcd(); };
  w.give_up = [this] { quit(doorkit::Ending::idle, "the line took nothing"); };
  return w;
}

}  // namespace arcpeek
