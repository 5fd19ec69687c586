// The DOS path resolver over arbitrary path strings, inside a small tree.
//
// The tree (made once in a temporary directory) holds names in mixed case,
// two names that differ only in case, 8-bit names, a FIFO, a symlink loop
// and a symlink to the parent. Each input is up to eight paths, one a line,
// resolved by one resolver (so they share its listing cache). ".." may leave
// the tree by design; what is checked is that every answer is either nothing
// or a path that exists as promised.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "platform/files/dosname.h"
#include "platform/files/dospath.h"
#include "platform/machine/env.h"

namespace {

std::string g_root;

int remove_entry(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }
void remove_tree() { nftw(g_root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

void make_dir(const std::string& p) { FUZZ_CHECK(mkdir(p.c_str(), 0755) == 0); }
void make_file(const std::string& p) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  FUZZ_CHECK(fd >= 0);
  ::close(fd);
}

const std::string& fixture() {
  if (!g_root.empty()) return g_root;
  char tmpl[] = "/tmp/wc-fuzz-dospath-XXXXXX";
  FUZZ_CHECK(mkdtemp(tmpl) != nullptr);
  g_root = tmpl;
  std::atexit(remove_tree);
  const std::string r = g_root;
  make_dir(r + "/HOME");
  make_file(r + "/HOME/MAKEWILD.DAT");
  make_file(r + "/HOME/makewild.dat");
  make_file(r + "/HOME/FileArea.Dat");
  make_file(r + "/HOME/plain");
  FUZZ_CHECK(mkfifo((r + "/HOME/fifo").c_str(), 0644) == 0);
  FUZZ_CHECK(symlink("loop", (r + "/HOME/loop").c_str()) == 0);
  FUZZ_CHECK(symlink("..", (r + "/HOME/up").c_str()) == 0);
  make_dir(r + "/HOME/Sub");
  make_dir(r + "/HOME/Sub/inner");
  make_file(r + "/HOME/Sub/inner/X.TXT");
  make_dir(r + "/FILES");
  make_dir(r + "/FILES/Area1");
  make_dir(r + "/FILES/AREA1");
  make_file(r + "/FILES/Area1/readme.TXT");
  make_file(r + "/FILES/\xE9t\xE9.zip");
  make_dir(r + "/empty");
  return g_root;
}

bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& p) {
  struct stat st;
  return p.find('\0') == std::string::npos && lstat(p.c_str(), &st) == 0;
}

std::string parent_of(const std::string& p) {
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

// The last component of a DOS path, "" when it has none.
std::string_view last_component(std::string_view p) {
  while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.remove_suffix(1);
  const auto cut = p.find_last_of("\\/:");
  return cut == std::string_view::npos ? p : p.substr(cut + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& root = fixture();
  platform::MapEnvironment env({{"DOSDRIVE_C", root},
                                {"DOSDRIVE_D", root + "/FILES"},
                                {"DOSDRIVE_E", root + "/missing"},
                                {"DOSDRIVE_F", ""}});
  platform::DosPaths paths(env, root + "/HOME");

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; lines.size() < 8;) {
    const auto nl = input.find('\n', at);
    lines.push_back(input.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }

  for (std::string_view p : lines) {
    const std::string up = platform::dos_upper(p);
    FUZZ_CHECK(up.size() == p.size());
    for (char ch : up) FUZZ_CHECK(!(ch >= 'a' && ch <= 'z'));

    const auto r = paths.resolve(p);
    if (r) FUZZ_CHECK(exists(*r));

    const auto d = paths.resolve_dir(p);
    if (d) FUZZ_CHECK(r && *d == *r && is_dir(*d));
    if (r && is_dir(*r)) FUZZ_CHECK(d.has_value());

    const auto c = paths.resolve_for_create(p);
    if (c) {
      FUZZ_CHECK(c->find('\0') == std::string::npos);
      FUZZ_CHECK(is_dir(parent_of(*c)));
      const std::string_view last = last_component(p);
      if (r && last != "." && last != "..") FUZZ_CHECK(*c == *r);
    }
    if (const auto* names = r && is_dir(*r) ? paths.listing(*r) : nullptr)
      for (const auto& n : *names) FUZZ_CHECK(!n.empty() && n != "." && n != "..");
  }
  FUZZ_CHECK(!paths.root_of_current_drive().empty());
  return 0;
}
