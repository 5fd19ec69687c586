#include "driveok/driveok.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/env.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  platform::StdConsole console;
  platform::ProcessEnvironment env;
  platform::DeviceDisk disk(env);
  return driveok::Driveok(console, disk).run(platform::arguments(argc, argv));
}
