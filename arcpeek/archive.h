// The archive the caller views, and the tools that look inside it: the
// kind table (which lister and extractor an extension takes), the listing
// file, the extraction of one member, and the door's private directory in
// which every tool runs confined.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/door/waiter.h"
#include "platform/files/dospath.h"
#include "platform/files/nodelock.h"
#include "platform/run/tooldir.h"
#include "platform/run/tools.h"

namespace arcpeek {

inline constexpr std::uint64_t kDefaultMaxBytes = 16ull * 1024 * 1024;
// The node directory's lock file, there while a call holds the directory.
inline constexpr const char* kLockName = ".arcpeek.lock";

// The entry of `dir` whose name is `name` in any letter case; "" when none.
std::string entry_named(const std::string& dir, const std::string& name);

class Archive {
 public:
  // `interrupted` is asked while a tool runs, when one of the waiter's
  // descriptors wakes and every `check_ms`: true stops the tool at once.
  Archive(platform::ToolRunner& tools, platform::DosPaths& paths, const platform::Waiter& waiter,
          std::function<bool()> interrupted, int check_ms);
  ~Archive() { cleanup(); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Takes the node directory for this call, before anything in it is
  // touched: its lock, held until the door ends, so that a second ARCPEEK
  // there is refused (busy) and never meets this call's files. Once taken,
  // what a dead call left (its private directory, a listing) is removed,
  // and counted in `stale_removed`.
  platform::NodeLock::State claim_node(std::string_view line);  // `line`: this call's, for the next to read
  const platform::NodeLock& node_lock() const { return lock_; }
  int stale_removed = 0;

  // The kind table over the upper-cased path `fname`: sets `goodarc`,
  // `arj` and the extractor (`extract2b`, `extract2`); whether the path
  // names a known kind.
  bool recognise(const std::string& fname);
  // Runs the lister (`fvpath` unless the archive is an ARJ) into the
  // listing file "arcpeek.dat" of the door's directory; whether it ran.
  bool listing(const std::string& fname, const std::optional<std::string>& fvpath);
  // The layers of the tools' confinement this machine lacks; "" when none.
  std::string confinement_gaps() const { return tools_.confinement_gaps(); }

  // What became of one extraction.
  struct Extraction {
    platform::ToolStatus status;  // how the extractor ended (not_started: none ran)
    bool too_large = false;  // the member reached the size limit: none of it is shown
    int tool_code = 0;       // a stand-in's reason for not giving the member
  };
  // Extracts the member `name` into a fresh directory inside the private
  // one; `member` is its name there when the extractor gave it and said
  // all went well.
  Extraction extract_member(const std::string& name);
  // The member opened for reading inside its directory (no link followed,
  // a regular file only); -1 when there is none.
  int open_member() const;

  void remove_member();  // the member and its directory
  void cleanup();        // everything the tools made

  std::vector<std::string> extract;    // the listing command
  std::vector<std::string> extract2b;  // the extractor and its options
  std::vector<std::string> extract2;   // ... completed with archive and member
  int arj = 0, goodarc = 0;
  std::uint64_t maxbytes = kDefaultMaxBytes;  // largest file a tool may write

  // Where the files are (Linux paths).
  std::string archive;   // the resolved archive ("" when it does not exist)
  std::string listpath;  // the listing file, once made
  // The door's private directory: its own, never a tool's, so that no tool
  // can open it to others. Each tool runs in a directory of its own inside.
  platform::ToolDir privdir;
  platform::ToolDir workdir;  // the extraction directory inside it, while it exists
  std::string member;         // the extracted member's name in it

 private:
  bool make_privdir();
  // Runs a tool in `dir` (inside privdir) in its confinement, watching the
  // call while it runs: `interrupted` stops it at once.
  platform::ToolStatus run_tool(const std::vector<std::string>& argv, const platform::ToolDir& dir,
                                const std::string& out, bool may_spawn);

  platform::NodeLock lock_;  // first in, last out: held until the files are gone
  platform::ToolRunner& tools_;
  platform::DosPaths& paths_;
  const platform::Waiter& waiter_;
  std::function<bool()> interrupted_;
  int check_ms_;
};

}  // namespace arcpeek
