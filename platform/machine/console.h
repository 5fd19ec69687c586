// The console of a report program: its text streams and, when standard
// output is a terminal, screen clearing and cursor placement.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class Environment;

class Console {
 public:
  virtual ~Console() = default;
  // Clears the 80 x 25 screen (a terminal only; redirected output gets nothing).
  virtual void clear_screen() = 0;
  // Places the cursor at `row`, `col`, counted from 1 (a terminal only).
  virtual void gotoxy(int row, int col) = 0;
  // Keeps scrolling within rows `top` to `bottom` (a terminal only), so
  // the rows outside stay as they are; the cursor goes to row 1, column 1.
  // scroll_region(0, 0) gives the whole screen back.
  virtual void scroll_region(int top, int bottom) = 0;
  // Whether the output goes to a terminal (else clearing, cursor placement
  // and regions are left out, and only the text goes).
  virtual bool terminal() const = 0;
  // Writes text to standard output, or to the error stream.
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
  // Pushes what was written out to where it goes, even when redirected.
  virtual void flush() {}

  // printf-style helpers over out() and err().
  void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void eprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// The process's own standard output and error stream. A door's console
// whose locale is UTF-8 (`utf8`) shows its CP437 text as UTF-8. On a
// terminal the screen is written without waiting: what the terminal cannot
// take yet is kept (up to a limit, then dropped) and goes out with the next
// write.
class StdConsole final : public Console {
 public:
  explicit StdConsole(bool utf8 = false);
  ~StdConsole() override;  // a scroll region still set is given back
  StdConsole(const StdConsole&) = delete;
  StdConsole& operator=(const StdConsole&) = delete;
  void clear_screen() override;
  void gotoxy(int row, int col) override;
  void scroll_region(int top, int bottom) override;
  bool terminal() const override { return tty_; }
  void out(std::string_view text) override;
  void err(std::string_view text) override;
  void flush() override;

 private:
  void write_out(std::string_view bytes);  // bytes as the terminal takes them
  bool tty_;
  bool utf8_;
  bool region_ = false;
  int fd_ = -1;          // the terminal, opened again without waiting; -1: stdout as it is
  std::string backlog_;  // screen output the terminal has not taken yet
};

// Whether the locale's character set is UTF-8: LC_ALL, else LC_CTYPE, else
// LANG, the first that is set and not empty, names it ("C.UTF-8",
// "de_DE.utf8").
bool utf8_locale(const Environment& env);

// A console that records everything, for tests.
class FakeConsole final : public Console {
 public:
  void clear_screen() override {
    ++clears;
    if (tty) screen += "<CLS>";
  }
  void gotoxy(int row, int col) override;
  void scroll_region(int top, int bottom) override;
  bool terminal() const override { return tty; }
  void out(std::string_view text) override { stdout_text += text; screen += text; }
  void err(std::string_view text) override { stderr_text += text; screen += text; }

  std::string stdout_text;
  std::string stderr_text;
  std::string screen;  // both streams interleaved, with <CLS>, <row,col> and <SR top-bottom> marks
  int clears = 0;
  bool tty = true;     // false: as redirected output, without the marks
};

// A console that shows nothing: a door's local screen when the caller's line
// is the door's own terminal.
class NullConsole final : public Console {
 public:
  void clear_screen() override {}
  void gotoxy(int, int) override {}
  void scroll_region(int, int) override {}
  bool terminal() const override { return false; }
  void out(std::string_view) override {}
  void err(std::string_view) override {}
};

// Text from outside (a caller's bytes, a name typed, a name or a path
// from a host's file) as the sysop's terminal may be given it: printable
// ASCII, CR, LF, BS and TAB and the 8-bit bytes (code page 437 letters and
// signs) as they are, every other byte (the other controls, ESC, DEL) as
// '?'. So no outside text can move the cursor elsewhere, change a title,
// write the clipboard or clear the screen.
std::string printable(std::string_view text);

// "%s" of printf into a std::string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
