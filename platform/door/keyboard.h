// The door's local keyboard, as PC key codes: ESC is 27, an extended key
// arrives as 0 followed by its scan code (F1 59, F3 61).
#pragma once

namespace platform {

inline constexpr int kKeyEsc = 27;
inline constexpr int kScanF1 = 59;
inline constexpr int kScanF3 = 61;

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Whether a key code is waiting.
  virtual bool kbhit() = 0;
  // The next key code, or -1 when none is waiting.
  virtual int getkey() = 0;
};

}  // namespace platform
