// How much memory is still free for allocation: what Linux reports as available.
#pragma once

#include <cstdint>

namespace platform {

std::uint64_t free_memory();

}  // namespace platform
