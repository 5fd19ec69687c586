// Where a door finds the caller's drop file, DOOR.SYS or DOOR32.SYS.
//
//   1. WCDROPFILE, when set, names it, anywhere (a Linux or a DOS path);
//   2. otherwise the door's last argument, when it names an existing file
//      called DOOR.SYS or DOOR32.SYS in any letter case (hosts that pass the
//      path only on the command line);
//   3. otherwise the working directory: DOOR.SYS, then DOOR32.SYS.
// A file called DOOR32.SYS (any letter case) is read as DOOR32.SYS, every
// other name as DOOR.SYS.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/dospath.h"
#include "platform/machine/env.h"

namespace hostdata {

enum class DropKind { none, doorsys, door32sys };

struct DropFile {
  DropKind kind = DropKind::none;  // none: no drop file anywhere
  std::string path;                // its Linux path; "" when WCDROPFILE names nothing that exists
  bool by_argument = false;        // the last argument named it (it is then no argument of the door's own)
};

// The Linux path of the existing regular file `arg` names when that file
// is called DOOR.SYS or DOOR32.SYS; nothing otherwise.
std::optional<std::string> dropfile_argument(platform::DosPaths& paths, std::string_view arg);

// The drop file, by the rules above. `last` is the argument that may name
// it (for ARCPEEK a third argument, for GIFTLIST its only one), or nothing
// when the command line has no such argument. An argument that names a
// drop file counts as taken even when WCDROPFILE decides.
DropFile locate_dropfile(const platform::Environment& env, platform::DosPaths& paths,
                         const std::optional<std::string>& last);

// The drop file's bytes (its first 64 KiB); nothing when there is none or
// it cannot be read.
std::optional<std::string> read_dropfile(const DropFile& d);

// What the drop file says of the caller's line on COM `port`, as the
// environment a door's machine adds where DOSCOMn is unset: DOOR32.SYS's
// connection (door32_line) as DOSCOM<port>. Empty for DOOR.SYS, whose COM
// port is a device of its own, and for a file that cannot be read.
std::map<std::string, std::string> dropfile_env(const DropFile& d, unsigned port, bool (*is_socket)(int fd));

}  // namespace hostdata
