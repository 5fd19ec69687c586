/*
 * Reads /proc to find the processes below a given one and to watch them end. A caller takes the
 * list from descendants() while the parents still run, because an orphan gets a new parent and can
 * no longer be traced back. It then hands that list to survivors(), which polls alive() until the
 * processes are gone or the time is up.
 */
#include "tests/support/procs.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace testsupport {

namespace {

// The state and the parent of `pid` from /proc/PID/stat; false when gone.
bool stat_of(pid_t pid, char& state, pid_t& parent) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // "pid (comm) S ppid ...": the name may hold spaces and parentheses.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 1));
  long ppid = 0;
  if (!(rest >> state >> ppid)) return false;
  parent = static_cast<pid_t>(ppid);
  return true;
}

}  // namespace

bool alive(pid_t pid) {
  char state = 0;
  pid_t parent = 0;
  return stat_of(pid, state, parent) && state != 'Z' && state != 'X';
}

std::vector<pid_t> descendants(pid_t pid) {
  std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      const long n = std::strtol(e->d_name, &end, 10);
      char state = 0;
      pid_t parent = 0;
      // Only names that are numbers throughout are processes; /proc holds other entries too.
      if (n > 0 && *end == '\0' && stat_of(static_cast<pid_t>(n), state, parent) && state != 'Z')
        all.emplace_back(static_cast<pid_t>(n), parent);
    }
    closedir(d);
  }
  std::vector<pid_t> found{pid};
  // `found` grows while it is walked, so children added here have their own children looked up in
  // a later round. An index is used because push_back may invalidate iterators.
  for (std::size_t k = 0; k < found.size(); ++k)
    for (const auto& [p, parent] : all)
      if (parent == found[k]) found.push_back(p);
  found.erase(found.begin());
  return found;
}

std::vector<pid_t> survivors(const std::vector<pid_t>& pids, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    std::vector<pid_t> left;
    for (pid_t p : pids)
      if (alive(p)) left.push_back(p);
    // The deadline is tested after a full pass, so even with `ms` at 0 each process is looked at
    // once.
    if (left.empty() || std::chrono::steady_clock::now() >= end) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace testsupport
