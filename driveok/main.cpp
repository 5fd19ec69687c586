/*
 * Builds the console and a disk service given the environment, then returns the check's result as
 * exit code.
 */
#include "driveok/driveok.h"
#include "platform/machine/console.h"
#include "platform/files/disk.h"
#include "platform/machine/env.h"
#include "platform/files/system.h"

int main(int argc, char** argv) {
  platform::StdConsole console;
  platform::ProcessEnvironment env;
  platform::DeviceDisk disk(env);
  return driveok::Driveok(console, disk).run(platform::arguments(argc, argv));
}
