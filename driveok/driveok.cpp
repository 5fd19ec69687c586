#include "driveok/driveok.h"

#include "platform/files/dosname.h"

namespace driveok {

int Driveok::run(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    console_.out("No drive specified!\n");
    return 1;
  }
  letter = args[0].empty() ? '\0' : args[0][0];
  letter = platform::dos_upper(letter);
  if (letter != 'A' && letter != 'B') {
    console_.out("Only A or B please.\n");
    return 1;
  }
  drive = letter - 'A';
  status = disk_.verify(drive);
  const std::string name(1, letter);
  console_.out(status == 0 ? name + " is ready.\n" : name + "\a is NOT ready\n");
  console_.flush();  // the line is out before the reset, which may take a while
  disk_.reset(drive);
  return status == 0 ? 0 : 1;
}

}  // namespace driveok
