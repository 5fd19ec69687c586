// Which files make up a multi-volume ARJ archive: one rule for the
// stand-ins, which read them, and for the viewer door, which lets them.
#pragma once

#include <string>
#include <vector>

namespace arctools {

// The later volumes of the ARJ archive `first`, in the same directory:
// NAME.A01, NAME.A02, ... in any letter case, up to the first one missing.
std::vector<std::string> arj_volumes(const std::string& first);

}  // namespace arctools
