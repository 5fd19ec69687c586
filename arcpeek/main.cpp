#include "arcpeek/arcpeek.h"
#include "platform/door/realdoor.h"
#include "platform/machine/env.h"

int main(int argc, char** argv) {
  platform::RealDoor machine("arcpeek");
  platform::RealToolRunner tools(machine.get().env);
  arcpeek::Arcpeek door(machine.get(), tools);
  return door.run(platform::arguments(argc, argv));
}
