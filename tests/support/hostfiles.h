// The drop files two Linux BBS hosts write, byte for byte as captured from
// real runs (ENiGMA½ and WWIV 5.9; paths rewritten to /srv/...), for tests
// of the doors under those hosts.
#pragma once

#include <string>

namespace testsupport {

// ENiGMA's DOOR.SYS: CR LF, line 1 "COM1:", lines 33-34 "X:\MAIN\",
// "X:\GEN\" (a drive no machine here has), the caller Pat Mason at 57600.
std::string enigma_doorsys();
// ENiGMA's DOOR32.SYS: CR LF, comm type 2, handle -1 (it keeps the
// connection), 115200, Pat Mason, 546 minutes, ANSI, node 1.
std::string enigma_door32sys();
// WWIV's DOOR.SYS: LF only, line 1 "COM1" (no colon), Linux paths and no
// backslash anywhere, Pat Mason at 38400.
std::string wwiv_doorsys();
// WWIV's DOOR32.SYS: LF, comm type 0 ("local") with the caller's socket as
// handle 4, 38400, Pat Mason, line 9 in seconds (15180), ANSI, node 1.
std::string wwiv_door32sys();

}  // namespace testsupport
