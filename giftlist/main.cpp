#include "giftlist/giftlist.h"
#include "platform/door/realdoor.h"
#include "platform/files/system.h"

int main(int argc, char** argv) {
  platform::RealDoor real("giftlist");
  return giftlist::Giftlist(real.get()).run(platform::arguments(argc, argv));
}
