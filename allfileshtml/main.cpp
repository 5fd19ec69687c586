/*
 * Runs the page writer on the real system and returns its exit code.
 */
#include "allfileshtml/allfileshtml.h"
#include "platform/files/system.h"

int main(int argc, char** argv) {
  platform::RealSystem real;
  return allfileshtml::AllfilesHtml(real.get()).run(platform::arguments(argc, argv));
}
