// The listing the caller gets of an archive's contents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "arctools/contents.h"

namespace arctools {

// CR LF line ends, at most 79 columns: the archive's name, one line per
// entry, totals. When it would not fit in `max_bytes`, it stops at a line
// end with a line that says so.
std::string listing(const Contents& c, std::string_view archive_name, std::uint64_t max_bytes = 0);

// The listing's first line, "Archive: NAME", in at most 79 columns: a
// longer name is cut from the left, its end (the extension) kept, after a '<'.
std::string archive_line(std::string_view archive_name);

}  // namespace arctools
