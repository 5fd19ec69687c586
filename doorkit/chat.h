// The sysop's chat with the caller: both type, each sees the other's keys,
// and the sysop ends it with F3. The chat scrolls in the local screen's
// rows above a door's title block, which stays put.
#pragma once

#include <cstdint>
#include <functional>

#include "doorkit/call.h"
#include "platform/door/door.h"

namespace doorkit {

struct ChatTimes {
  std::int64_t begchat = 0, endchat = 0;  // the clock at its start and its end
};

// A chat on `call`, shown in rows 1 to `title_row` - 1 of the local
// screen. `lost` runs when the carrier goes during the chat (a door ends
// there, with nothing printed); the scrolling region is given back however
// the chat ends.
ChatTimes chat(platform::DoorSystem& sys, Call& call, int title_row, const std::function<void()>& lost);

}  // namespace doorkit
