/*
 * Works out the caller's line from the arguments before the machine is built, then returns run()'s
 * exit code.
 */
#include "giftlist/giftlist.h"
#include "platform/door/realdoor.h"
#include "platform/machine/env.h"

int main(int argc, char** argv) {
  const auto args = platform::arguments(argc, argv);
  platform::RealDoor real("giftlist", giftlist::Giftlist::host_env(platform::ProcessEnvironment(), args));
  return giftlist::Giftlist(real.get()).run(args);
}
