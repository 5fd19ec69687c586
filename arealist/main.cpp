/*
 * Runs AREALIST on the real system and returns its exit code.
 */
#include "arealist/arealist.h"
#include "platform/files/system.h"

int main(int argc, char** argv) {
  platform::RealSystem real;
  return arealist::Arealist(real.get()).run(platform::arguments(argc, argv));
}
