// The processes a test's programs leave behind, as /proc shows them.
#pragma once

#include <sys/types.h>

#include <vector>

namespace testsupport {

// Every live process below `pid`: its children, theirs, and so on.
std::vector<pid_t> descendants(pid_t pid);
// Whether `pid` is a live process (a zombie is none).
bool alive(pid_t pid);
// Waits up to `ms` for every process of `pids` to be gone; those still alive.
std::vector<pid_t> survivors(const std::vector<pid_t>& pids, int ms);

}  // namespace testsupport
