#include "giftlist/giftlist.h"
#include "platform/door/realdoor.h"
#include "platform/machine/env.h"

int main(int argc, char** argv) {
  platform::RealDoor real("giftlist");
  return giftlist::Giftlist(real.get()).run(platform::arguments(argc, argv));
}
