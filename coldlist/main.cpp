/*
 * Runs the report once and returns its result as exit code.
 */
#include "coldlist/coldlist.h"
#include "platform/files/system.h"

int main(int argc, char** argv) {
  platform::RealSystem real;
  return coldlist::Coldlist(real.get()).run(platform::arguments(argc, argv));
}
