/*
 * Keys read during busy work pass through one queue, which take() empties before it reads the
 * keyboard again.
 */
#include "doorkit/supervision.h"

namespace doorkit {

int SysopKeys::take() {
  if (held_.empty()) return keys_.getkey();
  int k = held_.front();
  held_.pop_front();
  return k;
}

bool SysopKeys::take_while_busy() {
  while (keys_.kbhit()) {
    int k = keys_.getkey();
    if (k == platform::kKeyEsc) {
      held_.push_back(k);
      return true;
    }
    if (k == 0) {
      int scan = keys_.getkey();
      // Both codes go in, so two take() calls give F1 back.
      if (scan == platform::kScanF1) held_.insert(held_.end(), {0, scan});
    }
  }
  return false;
}

}  // namespace doorkit
