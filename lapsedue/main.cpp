#include "lapsedue/lapsedue.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  platform::RealSystem real;
  return lapsedue::Lapsedue(real.get()).run(platform::arguments(argc, argv));
}
