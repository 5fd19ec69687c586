// Archives for the viewer door's tests, made with the system's archive
// tools, or written byte by byte where no tool makes what a test needs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace arctest {

using Members = std::vector<std::pair<std::string, std::string>>;  // stored name, contents

// Runs a shell command line (test fixtures only); its exit code.
int sh(const std::string& cmd);
// Single-quotes `s` for sh.
std::string q(const std::string& s);

// A stored (-lh0-) LZH archive with level-0 headers, each with the DOS
// time and date `stamp` (0: none).
std::string lzh0(const Members& m, std::uint32_t stamp = 0x1B2A6000u);

// A stored LZH member with a level-2 header, its directory in the header's
// directory extension (parts separated by '\xff'), then the end mark.
std::string lzh2(const std::string& dir, const std::string& name, const std::string& data);

// A ZIP archive of stored members, names written byte for byte (general
// purpose flags `flags` on every entry: 0x800 says the names are UTF-8).
std::string zip_stored(const Members& m, std::uint16_t flags = 0);

// Makes `archive` (.zip, .arj, .arc or .lzh by its extension) holding
// `members`, written first as files below `work`; true when it was made.
bool make_archive(const std::string& work, const std::string& archive, const Members& members);

// Replaces every `from` in a file by `to` (same length): a ZIP entry's
// name can so be given what zip itself would never store.
bool patch(const std::string& path, const std::string& from, const std::string& to);

}  // namespace arctest
