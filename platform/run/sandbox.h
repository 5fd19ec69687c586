// The confinement of a tool run (see Confinement in tools.h), in two
// halves: prepare() runs in the parent and makes every decision and every
// allocation; apply() runs in the child between fork and exec and makes
// system calls only.
#pragma once

#include <linux/filter.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/run/tools.h"

namespace platform::sandbox {

struct Rule {
  std::string path;
  std::uint64_t access = 0;  // Landlock rights; those that need a directory are dropped for a file
  int fd = -1;               // opened in the child, before it gives up root (or the runner's, held open)
};

struct Plan {
  bool on = false;
  bool own_group = true;
  bool netns = false;  // a network namespace of its own (root only)
  // identity
  bool drop = false;
  uid_t uid = 0;
  gid_t gid = 0;
  // limits (0: none)
  std::uint64_t cpu = 0, as = 0, nofile = 0, nproc = 0;
  // Landlock
  int abi = 0;  // 0: not used
  std::uint64_t handled_fs = 0, handled_net = 0, scoped = 0;
  std::vector<Rule> rules;
  // seccomp
  std::vector<sock_filter> filter;
  sock_fprog prog{};
};

// The Landlock ABI the kernel offers (0: none), probed once.
int landlock_abi();
// What a Landlock ruleset handles (and its attribute, as the kernel reads it).
struct LandlockRights {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;
  std::uint64_t scoped;
};
// The newest ABI whose rights are known here without asking the kernel.
constexpr int kLandlockTableAbi = 9;
// Every right and scope of an ABI up to kLandlockTableAbi (none for a newer one).
LandlockRights landlock_rights_of(int abi);
// Every right and scope the running kernel accepts, asked one bit at a time
// (a ruleset that handles that bit alone is accepted): so a right that came
// after this program was written is handled (denied) too.
LandlockRights landlock_rights_probed(int abi);
// Everything a ruleset handles here: from the table for a known ABI, else
// probed; worked out once.
LandlockRights landlock_rights();
// Run as root: starts looking up, beside the caller, the user a tool is
// given (the system's name services may take milliseconds); the first run
// that needs it waits for it. Nothing otherwise, and nothing a second time.
void look_ahead();
// Whether seccomp filters can be installed here, probed once.
bool seccomp_available();
// The layers missing on this kernel, as text ("" when none).
std::string gaps();

// Fills `p` for the run `r` (of program argv[0]). `note` gets a text when a
// layer has to be left out for this run (the tool cannot reach its files as
// an unprivileged user).
void prepare(const ToolRun& r, Plan& p, std::string& note);

// In the child: puts the program into its confinement. 0, or an errno.
int apply(Plan& p);

}  // namespace platform::sandbox
