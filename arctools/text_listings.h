// Readers of the text listings of the decoders of last resort: unzip for a
// ZIP with bytes before its first header, nomarch for an ARC.
#pragma once

#include <string_view>

#include "arctools/contents.h"

namespace arctools {

// Reads unzip's verbose listing (unzip -v, in the C locale, so that names
// come as their stored bytes) into `into`; false when it holds no entry.
bool parse_unzip_v(std::string_view text, Contents& into);

// Reads nomarch's verbose listing (nomarch -lvU) into `into`: a name, a
// tab, the method, a tab, then packed size, size, date, time and CRC. A
// name holding a line feed comes on several lines, which are joined.
// False when it holds no entry.
bool parse_nomarch_lv(std::string_view text, Contents& into);

}  // namespace arctools
