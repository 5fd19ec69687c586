// A caller, a sysop and a modem played from fuzz input against a door run
// in-process on the in-memory line and a fake clock.
//
// The input after the door's own set-up bytes is a list of events, one byte
// each (some take the next bytes too): the high three bits pick the kind,
// the low five its argument.
//   0  arg 0..15: the next events come `arg` seconds later
//      arg 16..23: ... (arg - 15) minutes later
//      arg 24..31: the next events come when the door has sent anchor
//                  arg - 24 (its prompts), after the previous such anchor
//   1  the caller types token `arg`
//   2  the caller types the next input byte
//   3  the sysop presses ESC, F1, F3 or another key (arg % 4)
//   4  carrier drops (odd arg) or comes back (even arg)
//   5  clear-to-send goes off (odd arg) or on (even arg)
//   6  the line holds its output (odd arg) or lets it go (even arg);
//      arg 30 and 31 are the door's own events when it has any (`custom`)
//   7  the caller types the next (arg % 8) + 1 input bytes
// After the last event the carrier drops for good (an event still waiting
// for its anchor cannot bring it back), so every door must end soon after;
// one that does not is a finding.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/console.h"
#include "platform/fakes/fakedoor.h"

namespace fuzz {

struct DoorScript {
  std::vector<std::string> tokens;   // what the caller types (event 1)
  std::vector<std::string> anchors;  // texts the events may wait for (event 0)
  std::int64_t max_seconds = 1800;   // scripted time is cut here
  std::size_t max_events = 96;
  std::function<platform::FakeDoorLine::Action(int arg)> custom;

  // Schedules the events of `data` on `line`; the moment the carrier drops
  // for good (seconds after the line was made).
  std::int64_t schedule(const std::uint8_t* data, std::size_t size, platform::FakeDoorLine& line) const {
    using Action = platform::FakeDoorLine::Action;
    auto over = std::make_shared<bool>(false);  // the carrier has gone for good
    std::int64_t t = 0;
    int anchor = -1;  // -1: timed at t
    std::vector<Action> group;
    auto close_group = [&]() {
      if (group.empty()) return;
      Action all = [g = std::move(group)](platform::FakeDoorLine& l) {
        for (const Action& a : g) a(l);
      };
      group.clear();
      if (anchor < 0)
        line.at(t, std::move(all));
      else
        line.when_sent(anchors[static_cast<std::size_t>(anchor)], std::move(all));
    };
    std::size_t events = 0;
    for (std::size_t i = 0; i < size && events < max_events; ++i, ++events) {
      const int kind = data[i] >> 5, arg = data[i] & 31;
      switch (kind) {
        case 0:
          close_group();
          if (arg < 24) {
            t += arg < 16 ? arg : (arg - 15) * 60;
            if (t > max_seconds) t = max_seconds;
            anchor = -1;
          } else {
            anchor = static_cast<int>(static_cast<std::size_t>(arg - 24) % anchors.size());
          }
          break;
        case 1: {
          std::string tok = tokens[static_cast<std::size_t>(arg) % tokens.size()];
          group.push_back([tok](platform::FakeDoorLine& l) { l.type(tok); });
          break;
        }
        case 2:
        case 7: {
          std::size_t n = kind == 2 ? 1 : static_cast<std::size_t>(arg % 8) + 1;
          std::string bytes;
          for (; n > 0 && i + 1 < size; --n) bytes += static_cast<char>(data[++i]);
          group.push_back([bytes](platform::FakeDoorLine& l) { l.type(bytes); });
          break;
        }
        case 3:
          group.push_back([arg](platform::FakeDoorLine& l) {
            switch (arg % 4) {
              case 0: l.key(27); break;
              case 1: l.fkey(59); break;
              case 2: l.fkey(61); break;
              default: l.key('x'); break;
            }
          });
          break;
        case 4:
          group.push_back([arg, over](platform::FakeDoorLine& l) { l.dcd = (arg & 1) == 0 && !*over; });
          break;
        case 5:
          group.push_back([arg](platform::FakeDoorLine& l) { l.cts = (arg & 1) == 0; });
          break;
        default:  // 6
          if (arg >= 30 && custom) {
            group.push_back(custom(arg));
            break;
          }
          group.push_back([arg](platform::FakeDoorLine& l) {
            l.hold_output = (arg & 1) == 1;
            if (!l.hold_output) l.release_output();
          });
          break;
      }
    }
    close_group();
    const std::int64_t end = t + 1;
    line.at(end, [over](platform::FakeDoorLine& l) {
      *over = true;
      l.dcd = false;
    });
    return end;
  }
};

// A door that did not end: what the caller and the screen saw last, then a crash.
[[noreturn]] inline void never_ended(const std::exception& e, const platform::FakeDoorLine& line,
                                     const platform::FakeConsole& screen) {
  auto tail = [](const std::string& s) { return s.substr(s.size() - std::min<std::size_t>(400, s.size())); };
  const std::string what = std::string("the door never ended: ") + e.what() + "\nthe caller's last bytes: [" +
                           tail(line.sent) + "]\nthe screen's: [" + tail(screen.screen) + "]\n";
  std::fwrite(what.data(), 1, what.size(), stderr);
  std::abort();
}

}  // namespace fuzz
