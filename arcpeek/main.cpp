/*
 * Starts the door on the real machine. The arguments come first because host_env needs them to
 * build the machine's environment.
 */
#include "arcpeek/arcpeek.h"
#include "platform/door/realdoor.h"
#include "platform/machine/env.h"

int main(int argc, char** argv) {
  const auto args = platform::arguments(argc, argv);
  platform::RealDoor machine("arcpeek", arcpeek::Arcpeek::host_env(platform::ProcessEnvironment(), args));
  platform::RealToolRunner tools(machine.get().env);
  arcpeek::Arcpeek door(machine.get(), tools);
  return door.run(args);
}
