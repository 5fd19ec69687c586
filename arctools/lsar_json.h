// The reader of lsar's JSON listing (lsar -j).
#pragma once

#include <string_view>

#include "arctools/contents.h"

namespace arctools {

// Adds the entries of one lsar -j text (of volume `volume`) to `into`; a
// continuation part is joined to the entry it continues. False when the
// text is no listing. Reads without recursion and ignores values nested
// inside an entry's fields.
bool parse_lsar(std::string_view json, Contents& into, int volume = 0);

}  // namespace arctools
