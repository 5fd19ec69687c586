/*
 * Builds a door's machine in member order, since the environment decides stdio_, and stdio_
 * decides whether there are local keys and a real screen.
 */
#include "platform/door/realdoor.h"

#include <unistd.h>

#include "platform/line/line_signals.h"

namespace platform {

namespace {
bool install_signals() {
  linesignals::install();
  // True lets the constructor's && go on to any_stdio; handlers are thus installed before keys_
  // changes the terminal.
  return true;
}
}  // namespace

RealDoor::RealDoor(const std::string& ident, std::map<std::string, std::string> fallback)
    : env_(process_, std::move(fallback)),
      stdio_(install_signals() && TermiosKit::any_stdio(env_)),
      kit_(env_),
      keys_(STDIN_FILENO, !stdio_, utf8_locale(env_)),
      waiter_(kit_, keys_),
      screen_(stdio_ ? std::unique_ptr<Console>(new NullConsole)
                     : std::unique_ptr<Console>(new StdConsole(utf8_locale(env_)))),
      paths_(env_),
      log_(ident, !SystemCallLog::err_is_own_output()),
      sys_{kit_, keys_, waiter_, *screen_, clock_, env_, paths_, log_} {}

}  // namespace platform
