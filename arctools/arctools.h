// Stand-ins for the DOS archive tools the viewer door starts:
//
//   fv ARCHIVE [/b]            list a ZIP, ARC or LZH archive as text
//   av ARCHIVE                 list an ARJ archive as text
//   av e ARCHIVE NAME          extract one member of an ARJ archive
//   pkunzip [-o] ARCHIVE NAME  extract one member into the current directory
//   pkxarc [-r] ARCHIVE NAME   (ARC)
//   lharc e ARCHIVE NAME       (LZH)
//
// Each tool reads all four kinds; the decoder's lister (lsar) recognises the
// kind from the archive's bytes, and every member is read by its index in
// the archive, so no stored name ever reaches a decoder's command line. The
// listing is made here from the contents (see contents.h), one format for
// every kind. A member is found as DOS would find it: by its name without
// any directory, in any letter case, the first of that name in archive
// order. It is written by the decoder to standard output into a capture
// file in a private directory that the stand-in makes in its working
// directory (never in TMPDIR), checked against the archive's CRC and size,
// and only then renamed to the name asked for. unzip reads a ZIP that has
// bytes before its first header, nomarch an ARC the first decoder cannot
// read, 7-Zip a member whose bytes the first
// decoder gets wrong, and the real ARJ joins a member that spans volumes
// from the volumes beside the first, inside that private directory. Every
// decoder runs through the tool runner, confined, with its input at end of
// file and a time limit.
#pragma once

#include <string>
#include <vector>

#include "platform/machine/console.h"
#include "platform/run/tools.h"
#include "arctools/status.h"

namespace arctools {

// The stand-in `tool` ("fv", "av", "pkunzip", "pkxarc", "lharc") with its
// arguments; output on `con`. The exit code (status.h).
int run(const std::string& tool, const std::vector<std::string>& args, platform::Console& con,
        platform::ToolRunner& runner);

}  // namespace arctools
