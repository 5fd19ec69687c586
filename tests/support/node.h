// A viewer door's node directory for end-to-end tests: DOOR.SYS for a
// caller on COM1, MAKEWILD.DAT beside it, the stand-ins first on PATH.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Writes ArcpeekNode::on_com1(speed, speed) into `dir` (MAKEWILD.DAT
// beside DOOR.SYS) and puts the stand-ins on PATH.
void make_node(const std::string& dir, const std::string& speed);
// The archive-tool stand-ins first on PATH, for the doors started from here.
void arctools_first_on_path();
// What is in `dir` besides DOOR.SYS and MAKEWILD.DAT.
std::vector<std::string> leftovers(const std::string& dir);

}  // namespace testsupport
