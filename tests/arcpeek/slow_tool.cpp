// A tool that never answers, for the tests of a door killed while its
// tools run: whatever it is asked, it waits until it is killed.
#include <unistd.h>

int main() {
  for (;;) pause();
}
