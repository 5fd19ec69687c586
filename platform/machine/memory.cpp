/*
 * Reads the kernel's estimate of available memory from /proc/meminfo, and falls back on sysinfo()
 * when that file or its entry is absent.
 */
#include "platform/machine/memory.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>

namespace platform {

std::uint64_t free_memory() {
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kb = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        found = true;
        break;
      }
    }
    std::fclose(f);
    if (found) return static_cast<std::uint64_t>(kb) * 1024;
  }
  struct sysinfo si;
  // freeram counts units of mem_unit bytes; zero is returned if this call fails too.
  if (sysinfo(&si) == 0) return static_cast<std::uint64_t>(si.freeram) * si.mem_unit;
  return 0;
}

}  // namespace platform
