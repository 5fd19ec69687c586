/*
 * Finds the later volumes of an ARJ archive by reading its directory once and then looking for
 * each numbered name in turn.
 */
#include "arctools/volumes.h"

#include <dirent.h>

#include <cstdio>
#include <filesystem>

#include "platform/files/dosname.h"

namespace arctools {

std::vector<std::string> arj_volumes(const std::string& first) {
  std::filesystem::path p(first);
  std::string dir = p.parent_path().string();
  std::string stem = p.stem().string();
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
  }
  std::vector<std::string> v;
  for (int n = 1; n <= 99; ++n) {
    char ext[16];
    // Two digits with a leading zero, so the names run from .A01 to .A99.
    std::snprintf(ext, sizeof ext, ".A%02d", n);
    const std::string wanted = stem + ext;
    std::string found;
    for (const std::string& name : names)
      if (platform::same_name(name, wanted)) {
        found = name;
        break;
      }
    // A gap ends the set: with .A01 and .A03 present, only .A01 is returned.
    if (found.empty()) break;
    v.push_back(dir + "/" + found);
  }
  return v;
}

}  // namespace arctools
