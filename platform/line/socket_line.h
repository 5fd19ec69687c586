// A network line: a socket as the caller's line (socat exec: without a
// pty, inetd, a systemd socket unit with Accept=yes, or a connection a
// Linux BBS hands over). Carrier is the connection: end of file, a reset
// or a failed write drop it. Speed, parity and modem lines are accepted and
// ignored. Telnet (telnet.h) runs on it unless the line is raw.
//
// The kit paces output at the line's speed; on top of that the line holds
// output back while more than about one second of line time has been sent
// and not yet acknowledged (SIOCOUTQ), so a slow or stalled caller is held
// up as clear-to-send holds up a UART. It never waits for every byte to be
// acknowledged: with delayed acknowledgements that would crawl.
#pragma once

#include <string>

#include "platform/line/line.h"
#include "platform/line/telnet.h"

namespace platform {

class SocketLine final : public Line {
 public:
  // `rfd`/`wfd` the socket (often the same); `fresh`: the door is the
  // first to talk on it, so it offers the telnet options; `owned`: closed
  // on close().
  SocketLine(int rfd, int wfd, unsigned speed, bool telnet, bool fresh, bool owned);
  int read_fd() const override { return rfd_; }
  int write_fd() const override { return wfd_; }
  bool read(std::string& data, std::size_t max) override;
  long write(const std::uint8_t* bytes, std::size_t n) override;
  bool modem(int& status) override;
  bool paced() const override { return true; }
  bool held_back() override;
  std::size_t device_queue() override;
  bool has_device_queue() const override { return true; }
  void close(bool drop) override;

  // Whether `fd` is a socket.
  static bool is_socket(int fd);
  const telnet::Codec& codec() const { return codec_; }

 private:
  bool flush_wire();  // false when the connection has gone

  int rfd_, wfd_;
  std::size_t hold_;  // bytes of one second of line time
  telnet::Codec codec_;
  bool owned_;
  bool gone_ = false;
  std::string wire_;  // encoded bytes the socket has not taken yet
};

}  // namespace platform
