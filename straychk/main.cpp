/*
 * Runs both passes on the real system, returning their exit code.
 */
#include "platform/files/system.h"
#include "straychk/straychk.h"

int main() {
  platform::RealSystem real;
  return straychk::Straychk(real.get()).run();
}
