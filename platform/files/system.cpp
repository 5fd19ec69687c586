/*
 * Binds the System's references to members of the same RealSystem object.
 */
#include "platform/files/system.h"

#include "platform/machine/memory.h"

namespace platform {

RealSystem::RealSystem()
    : paths_(env_, "."), sys_{console_, clock_, env_, paths_, [] { return free_memory(); }} {}

}  // namespace platform
