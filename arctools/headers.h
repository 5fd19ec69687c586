// The contents of a ZIP, LZH or ARJ archive read from the archive's own
// headers: the quick way to list an archive and to find a member, with the
// size and CRC the archive itself gives for it. It takes only what it reads
// cleanly to the archive's end: a plain archive of one volume whose every
// header is whole, with pure ASCII names and methods it knows the names of.
// Anything else (a cut-off or damaged archive, bytes before the first
// header, several volumes, ZIP64, names in other code pages) is left to the
// decoders' lister, which reads more kinds of trouble, more slowly.
#pragma once

#include <string_view>

#include "arctools/contents.h"
#include "hostdata/bytes.h"

namespace arctools {

// Fills `into` (format "Zip", "LZH" or "ARJ") from the archive's bytes;
// false, with `into` left as it was, when they are not such a plain archive.
// When `wanted` (a plain ASCII name) is given, only the member a caller
// names so is sought (find_member's rule), with no time stamps, and the
// reading stops there: `into` then holds that member or nothing.
bool read_own_headers(hostdata::Bytes archive, Contents& into, std::string_view wanted = {});

}  // namespace arctools
