// What the caller's terminal shows: CP437 as it is, or UTF-8.
//
// The standard cursor-position probe: ask where the cursor is (ESC[6n),
// print one two-byte UTF-8 character, ask again. A UTF-8 terminal moved one
// column; a terminal that shows the two bytes as two characters (a CP437
// one, say) moved two. What the probe printed is blanked and the cursor put
// back. No answer within the time allowed, or answers that say neither,
// count as CP437, and the character is never printed unless the terminal
// answered the first question.
#pragma once

#include <string_view>

#include "doorkit/call.h"

namespace doorkit {

// At most `budget_ms` of the call's first moments; bytes the caller sends
// meanwhile that are not an answer are dropped. `unanswered`, when given,
// is set to the number of questions left without an answer (0 or 1).
bool utf8_terminal(Call& call, platform::Clock& clock, int budget_ms = 1000, int* unanswered = nullptr);

// Whether `seq` (starting with ESC) is a cursor report, ESC [ row ; col R,
// or the start of one; `complete` tells which.
bool cursor_report_prefix(std::string_view seq, bool& complete);

}  // namespace doorkit
