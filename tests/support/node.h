// A viewer door's node directory for end-to-end tests: DOOR.SYS for a
// caller on COM1, MAKEWILD.DAT beside it, the stand-ins first on PATH.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// DOOR.SYS text for JANE DOE on COM1 at `speed` (lines 2 and 5), home C:\DL\.
std::string door_sys(const std::string& speed);
// Writes DOOR.SYS and MAKEWILD.DAT into `dir` and puts the stand-ins on PATH.
void make_node(const std::string& dir, const std::string& speed);
// What is in `dir` besides DOOR.SYS and MAKEWILD.DAT.
std::vector<std::string> leftovers(const std::string& dir);

}  // namespace testsupport
