#include "platform/files/dospath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "platform/files/dosname.h"

namespace platform {

namespace {

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_directory(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

DosPaths::DosPaths(const Environment& env, std::string base) : env_(env), base_(std::move(base)) {
  if (base_.empty()) base_ = ".";
}

const DosPaths::Listing& DosPaths::list(const std::string& linuxdir) {
  auto it = cache_.find(linuxdir);
  if (it != cache_.end()) return it->second;
  Listing l;
  if (DIR* d = opendir(linuxdir.c_str())) {
    l.ok = true;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      l.names.push_back(std::move(n));
    }
    closedir(d);
    std::sort(l.names.begin(), l.names.end());
    for (const auto& n : l.names) {
      l.by_exact.emplace(n, n);
      l.by_upper.emplace(dos_upper(n), n);  // first in byte order wins
    }
  }
  return cache_.emplace(linuxdir, std::move(l)).first->second;
}

const std::vector<std::string>* DosPaths::listing(const std::string& linuxdir) {
  const Listing& l = list(linuxdir);
  return l.ok ? &l.names : nullptr;
}

std::optional<std::string> DosPaths::find_in(const std::string& dir, const std::string& name) {
  // No file name holds a NUL; the system calls would see only the bytes before it.
  if (name.find('\0') != std::string::npos) return std::nullopt;
  const Listing& l = list(dir.empty() ? "." : dir);
  if (!l.ok) {
    // A directory we may search but not list: only the exact name can be found.
    struct stat st;
    std::string p = join(dir, name);
    if (lstat(p.c_str(), &st) == 0) return name;
    return std::nullopt;
  }
  if (l.by_exact.count(name)) return name;
  auto it = l.by_upper.find(dos_upper(name));
  if (it != l.by_upper.end()) return it->second;
  return std::nullopt;
}

std::optional<std::pair<std::string, std::vector<std::string>>> DosPaths::split(
    std::string_view p) const {
  std::string start = base_;
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
    std::string var = "DOSDRIVE_";
    var += dos_upper(p[0]);
    auto root = env_.get(var);
    if (!root || root->empty()) return std::nullopt;
    start = *root;
    p.remove_prefix(2);
  } else if (!p.empty() && is_sep(p[0])) {
    start = "/";
  }
  std::vector<std::string> parts;
  std::string cur;
  for (char c : p) {
    if (is_sep(c)) {
      if (!cur.empty()) parts.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return std::make_pair(start, std::move(parts));
}

// How many directories the base directory is below the root of its drive
// (the mapping that holds it, else /).
int DosPaths::base_depth() {
  char buf[PATH_MAX];
  if (realpath(base_.c_str(), buf) == nullptr) return 0;
  std::string here = buf;
  std::string root = "/";
  if (realpath(root_of_current_drive().c_str(), buf) != nullptr) root = buf;
  std::string rel = root == "/" ? here : here.substr(std::min(root.size(), here.size()));
  int depth = 0;
  for (std::size_t k = 0; k < rel.size(); ++k)
    if (rel[k] == '/' && k + 1 < rel.size()) ++depth;
  return depth;
}

// Walks `parts` from `start`. ".." goes back up the way the walk came
// down, then above the base directory, but never above the root of the
// drive: there it stays, as DOS keeps C:\.. at C:\.
std::optional<std::string> DosPaths::walk(const std::string& start, const std::vector<std::string>& parts,
                                          bool& looked_up) {
  std::string path = start;
  std::vector<std::string> came;  // the directories walked down from
  int above = -1;                 // how far up from `start` a ".." may go; worked out when needed
  for (const auto& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      // Only a directory has a parent: "FILE\.." names nothing.
      if (!is_directory(path)) return std::nullopt;
      if (!came.empty()) {
        path = came.back();
        came.pop_back();
        continue;
      }
      if (above < 0) above = start == base_ ? base_depth() : 0;
      if (above == 0) continue;  // at the root of the drive
      --above;
      path = join(path, "..");
      continue;
    }
    auto found = find_in(path, part);
    if (!found) return std::nullopt;
    came.push_back(path);
    path = join(path, *found);
    looked_up = true;
  }
  return path;
}

std::optional<std::string> DosPaths::resolve(std::string_view dospath) {
  auto s = split(dospath);
  if (!s) return std::nullopt;
  bool looked_up = false;
  auto path = walk(s->first, s->second, looked_up);
  if (!path) return std::nullopt;
  // A bare drive or base directory ("E:\", "."): the mapping itself must exist.
  if (!looked_up && !is_directory(*path)) return std::nullopt;
  return path;
}

std::optional<std::string> DosPaths::resolve_in(const std::string& linuxdir,
                                               const std::string& name) {
  auto found = find_in(linuxdir, name);
  if (!found) return std::nullopt;
  return join(linuxdir, *found);
}

std::optional<std::string> DosPaths::resolve_dir(std::string_view dosdir) {
  auto p = resolve(dosdir);
  if (!p) return std::nullopt;
  struct stat st;
  if (stat(p->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return p;
}

std::optional<std::string> DosPaths::resolve_for_create(std::string_view dospath) {
  auto s = split(dospath);
  if (!s || s->second.empty()) return std::nullopt;
  std::string last = s->second.back();
  s->second.pop_back();
  bool looked_up = false;
  auto dir = walk(s->first, s->second, looked_up);
  if (!dir) return std::nullopt;
  const std::string& path = *dir;
  // Nothing can be created in a directory that is missing or not a directory
  // (an unmapped drive root, a file named as a directory).
  if (!is_directory(path)) return std::nullopt;
  if (last.find('\0') != std::string::npos) return std::nullopt;
  auto existing = find_in(path, last);
  return join(path, existing ? *existing : last);
}

std::string DosPaths::root_of_current_drive() {
  char buf[PATH_MAX];
  std::string here;
  if (realpath(base_.c_str(), buf) != nullptr) here = buf;
  std::string best = "/";
  std::size_t best_len = 0;
  for (char d = 'A'; d <= 'Z'; ++d) {
    auto root = env_.get(std::string("DOSDRIVE_") + d);
    if (!root || root->empty()) continue;
    if (realpath(root->c_str(), buf) == nullptr) continue;
    std::string r = buf;
    if (here == r || (here.size() > r.size() && here.compare(0, r.size(), r) == 0 &&
                      (r == "/" || here[r.size()] == '/'))) {
      if (r.size() > best_len) {
        best = *root;
        best_len = r.size();
      }
    }
  }
  return best;
}

}  // namespace platform
