/*
 * Runs the report on the real system and returns its exit code.
 */
#include "lapsedue/lapsedue.h"
#include "platform/files/system.h"

int main(int argc, char** argv) {
  platform::RealSystem real;
  return lapsedue::Lapsedue(real.get()).run(platform::arguments(argc, argv));
}
