// Stand-ins for the DOS archive tools the viewer door starts, built on the
// archive tools of a Linux system (unzip, arj, lhasa, nomarch):
//
//   fv ARCHIVE [/b]            list a ZIP, ARC or LZH archive as text
//   av ARCHIVE                 list an ARJ archive as text
//   pkunzip [-o] ARCHIVE NAME  extract one member into the current directory
//   pkxarc [-r] ARCHIVE NAME   (ARC)
//   lharc e ARCHIVE NAME       (LZH)
//
// The kind of archive is taken from its first bytes, so each tool also
// reads the other kinds. A member is found as DOS would find it: by its
// name without any directory, in any letter case. The underlying tool
// prints the member to a pipe-like file that the stand-in itself made, so
// it never creates a directory or a link; the file is renamed to the
// member's name only when the tool has finished cleanly. Listings are sent
// with CR LF line ends and with control characters of member names shown
// as "?". Every tool runs with its input at end of file and a time limit.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/tools.h"

namespace arctools {

enum class Kind { unknown, zip, arj, lzh, arc };

// The kind of archive the file's first bytes say it is.
Kind sniff(const std::string& path);

// Exit codes.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;
inline constexpr int kBadArchive = 9;
inline constexpr int kNoMember = 11;
// The member reaches the file-size limit: main ends the stand-in by SIGXFSZ,
// as the limit ends any other program, so its caller can tell.
inline constexpr int kTooLarge = 153;

// The stand-in `tool` ("fv", "av", "pkunzip", "pkxarc", "lharc") with its
// arguments; output on `con`. The exit code.
int run(const std::string& tool, const std::vector<std::string>& args, platform::Console& con,
        platform::ToolRunner& runner);

// Member names from a tool's listing (exposed for tests): each entry's
// stored path, regular files only.
std::vector<std::string> zip_names(const std::string& zipinfo_text);
std::vector<std::string> lzh_names(const std::string& lhasa_v_text);
std::vector<std::string> arc_names(const std::string& nomarch_l_text);

// A listing as the caller gets it: CR LF line ends, control characters "?".
std::string caller_text(const std::string& raw);

}  // namespace arctools
