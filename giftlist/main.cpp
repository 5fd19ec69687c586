#include "giftlist/giftlist.h"
#include "platform/realdoor.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  platform::RealDoor real;
  return giftlist::Giftlist(real.get()).run(platform::arguments(argc, argv));
}
