// A caller and a sysop for a door run as a real process.
//
// DoorCall starts a door binary with one pseudo-terminal as its COM port
// (DOSCOMn names the slave; the other DOSCOMn, WCPORTID and DOSDRIVE_X of
// the test's own environment are removed first) and another as its local
// console (its standard input, output and error, and its controlling
// terminal, 80 x 25, TERM=xterm). The test then plays the caller on the
// COM side and the sysop on the console side, and at the end collects the
// exit status and everything each side saw.
//
//   testsupport::DoorCall::Options o;
//   o.program = testsupport::build_path("giftlist/giftlist");
//   o.cwd = home.path();
//   o.env = {{"WCPORTID", "2"}};
//   o.com = 2;
//   o.speedup = 60;                 // libfaketime: the door's clock runs 60x
//   testsupport::DoorCall door(o);
//   ASSERT_TRUE(door.expect("press a key", 10)) << door.caller_saw();
//   door.send("x");
//   door.esc();                     // the sysop's ESC
//   ASSERT_TRUE(door.wait_exit(10));
//   EXPECT_EQ(door.exit_code(), 0);
//
// Deadlines are in real seconds. Under speedup the door sleeps and polls in
// its own, faster time (see the faketime notes: the door must not wait on
// condition variables).
#pragma once

#include "tests/support/program.h"

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {


// A new pseudo-terminal: its master, non-blocking; `slave` gets the
// slave's path.
int open_pty_master(std::string& slave);
// A TCP connection on loopback: the caller's end (non-blocking) and the
// door's; `rcvbuf` > 0 sets the caller's receive buffer.
void tcp_pair(int rcvbuf, int& caller, int& door);

// Pointers to `strings` (which must outlive them), ended by a null pointer:
// an argument vector or environment for execve.
std::vector<char*> c_strings(std::vector<std::string>& strings);

// Text as a terminal shows it, roughly: CSI sequences and CRs removed.
std::string plain(std::string_view screen);

class DoorCall {
 public:
  struct Options {
    std::string program;                     // the door binary
    std::vector<std::string> args;           // its arguments
    std::string cwd = ".";                   // where it starts (the home node)
    std::map<std::string, std::string> env;  // added to its environment
    int com = 1;                             // COM n whose DOSCOMn is the caller's pty
    bool com_is_stdio = false;               // DOSCOMn=stdio: the console pty is the line
    // DOSCOMn=stdio (or `com_value`) with a TCP connection on loopback as
    // the door's standard input and output, as inetd hands one over; the
    // caller is the other end. Standard error goes to the console side.
    bool com_socket = false;
    std::string com_value = "stdio";         // DOSCOMn with com_socket ("stdio,raw", "socket:0")
    int client_rcvbuf = 0;                   // > 0: the caller's receive buffer (SO_RCVBUF)
    // "tcp" or "unix": the test listens as a host that waits for its door
    // to connect (DOSCOMn=tcp:127.0.0.1:PORT or unix:PATH, then
    // `connect_options`), and the caller is the connection the door makes;
    // the door's standard streams stay the console.
    std::string connect_back;
    std::string connect_options;             // ",telnet", ...
    int speedup = 0;                         // > 1: run under faketime at that rate
    bool console_tty = true;                 // false: stdin /dev/null, output to a pipe
  };

  explicit DoorCall(Options o);
  ~DoorCall();  // a door still running is killed
  DoorCall(const DoorCall&) = delete;
  DoorCall& operator=(const DoorCall&) = delete;

  // --- the caller (COM side) ---
  void send(std::string_view bytes);
  // Waits until the caller has received `text` after what earlier expects
  // matched; true when it came within `seconds`. The match is consumed.
  bool expect(std::string_view text, double seconds);
  // Reads the line at most this many bytes a second (0: as fast as it comes),
  // like a slow modem; the door's writes then block on a full pty. Once the
  // door has ended, what is left is read at once.
  void set_read_rate(int bytes_per_second);
  // Closes the COM side: the door's line hangs up.
  void hang_up();
  // Resets the connection (com_socket): the door's line is cut off hard.
  void reset();
  // The caller stops reading altogether (a frozen client), or reads again.
  void stop_reading(bool stop = true) { stopped_ = stop; }

  // --- the sysop (console side) ---
  void press(std::string_view bytes);  // bytes as the terminal sends them
  void esc() { press("\x1b"); }
  void f1() { press("\x1bOP"); }
  void f3() { press("\x1bOR"); }
  bool expect_screen(std::string_view text, double seconds);

  // --- the end ---
  // Waits for the door to end and reads what is left; false on timeout.
  bool wait_exit(double seconds);
  bool running() const { return !exited_; }
  int exit_code() const { return exit_code_; }  // -1 unless it exited normally
  int term_signal() const { return signal_; }   // 0 unless a signal ended it
  const std::string& caller_saw() const { return caller_; }
  const std::string& screen_saw() const { return screen_; }
  pid_t pid() const { return pid_; }
  const std::string& com_device() const { return com_slave_; }

  // Waits up to `ms` milliseconds for output from either side and reads it.
  void pump(int ms);
  // connect_back: whether the door has connected.
  bool connected() const { return connected_; }

 private:
  bool wait_for(const std::string& hay, std::size_t& cursor, std::string_view text, double seconds);
  void reap(bool block);
  Options opt_;
  pid_t pid_ = -1;
  int com_master_ = -1, com_slave_fd_ = -1;
  int con_master_ = -1;  // console pty master, or the read end of the output pipe
  int listener_ = -1;    // connect_back: the host's listening socket until the door connects
  std::string listen_dir_;
  bool connected_ = false;
  std::string com_slave_, con_slave_;
  std::string caller_, screen_;
  std::size_t caller_cursor_ = 0, screen_cursor_ = 0;
  bool exited_ = false;
  int exit_code_ = -1, signal_ = 0;
  int rate_ = 0;
  bool stopped_ = false;
  std::chrono::steady_clock::time_point rate_start_{};
  std::size_t rate_bytes_ = 0;
};

}  // namespace testsupport
