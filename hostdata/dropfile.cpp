/*
 * Picks one drop file, then reads it on demand. locate_dropfile() settles kind and path without
 * reading the contents, and read_dropfile() and dropfile_env() work from its result, so it has to
 * run first. An empty path or an unreadable file ends as an empty result, not an error.
 */
#include "hostdata/dropfile.h"

#include <sys/stat.h>

#include "hostdata/door32sys.h"
#include "platform/files/dosname.h"
#include "platform/files/hostfile.h"

namespace hostdata {

namespace {

// Cuts at either slash, since the path may be in Linux or DOS form: C:\BBS\DOOR.SYS gives
// DOOR.SYS.
std::string_view base_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

DropKind kind_of(std::string_view path) {
  return platform::dos_upper(base_name(path)) == "DOOR32.SYS" ? DropKind::door32sys : DropKind::doorsys;
}

bool regular_file(const std::string& path) {
  struct stat st;
  // stat() follows links, so a link to a regular file passes, while a directory of that name does
  // not.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::string> dropfile_argument(platform::DosPaths& paths, std::string_view arg) {
  const std::string name = platform::dos_upper(base_name(arg));
  if (name != "DOOR.SYS" && name != "DOOR32.SYS") return std::nullopt;
  auto path = paths.resolve(arg);
  if (!path || !regular_file(*path)) return std::nullopt;
  return path;
}

DropFile locate_dropfile(const platform::Environment& env, platform::DosPaths& paths,
                         const std::optional<std::string>& last) {
  DropFile d;
  std::optional<std::string> named;
  if (last) named = dropfile_argument(paths, *last);
  d.by_argument = named.has_value();
  if (auto wc = env.get("WCDROPFILE"); wc && !wc->empty()) {
    d.kind = kind_of(*wc);
    // A WCDROPFILE that resolves to nothing leaves the path empty instead of falling through to
    // the later choices; kind still follows its name.
    d.path = paths.resolve(*wc).value_or("");
  } else if (named) {
    d.kind = kind_of(*named);
    d.path = *named;
  } else if (auto ds = paths.resolve("door.sys")) {
    d.kind = DropKind::doorsys;
    d.path = *ds;
  } else if (auto d32 = paths.resolve("door32.sys")) {
    d.kind = DropKind::door32sys;
    d.path = *d32;
  }
  return d;
}

std::optional<std::string> read_dropfile(const DropFile& d) {
  if (d.path.empty()) return std::nullopt;
  auto bytes = platform::read_head(d.path, 1 << 16);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::map<std::string, std::string> dropfile_env(const DropFile& d, unsigned port, bool (*is_socket)(int fd)) {
  if (d.kind != DropKind::door32sys) return {};
  auto raw = read_dropfile(d);
  if (!raw) return {};
  // Port 1 with a socket on descriptor 5 gives DOSCOM1 the value socket:5.
  return {{"DOSCOM" + std::to_string(port), door32_line(read_door32sys(*raw), is_socket)}};
}

}  // namespace hostdata
