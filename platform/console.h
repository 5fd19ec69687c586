// The console of a report program: its text streams and, when standard
// output is a terminal, screen clearing and cursor placement.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class Console {
 public:
  virtual ~Console() = default;
  // Clears the 80 x 25 screen (a terminal only; redirected output gets nothing).
  virtual void clear_screen() = 0;
  // Places the cursor at `row`, `col`, counted from 1 (a terminal only).
  virtual void gotoxy(int row, int col) = 0;
  // Writes text to standard output, or to the error stream.
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
  // Pushes what was written out to where it goes, even when redirected.
  virtual void flush() {}

  // printf-style helpers over out() and err().
  void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void eprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// The process's own standard output and error stream.
class StdConsole final : public Console {
 public:
  StdConsole();
  void clear_screen() override;
  void gotoxy(int row, int col) override;
  void out(std::string_view text) override;
  void err(std::string_view text) override;
  void flush() override;

 private:
  bool tty_;
};

// A console that records everything, for tests.
class FakeConsole final : public Console {
 public:
  void clear_screen() override { ++clears; screen += "<CLS>"; }
  void gotoxy(int row, int col) override;
  void out(std::string_view text) override { stdout_text += text; screen += text; }
  void err(std::string_view text) override { stderr_text += text; screen += text; }

  std::string stdout_text;
  std::string stderr_text;
  std::string screen;  // both streams interleaved, with <CLS> and <row,col> marks
  int clears = 0;
};

// A console that shows nothing: a door's local screen when the caller's line
// is the door's own terminal.
class NullConsole final : public Console {
 public:
  void clear_screen() override {}
  void gotoxy(int, int) override {}
  void out(std::string_view) override {}
  void err(std::string_view) override {}
};

// "%s" of printf into a std::string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
