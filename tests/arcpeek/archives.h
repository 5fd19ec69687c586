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

// A stored (-lh0-) LZH archive with level-0 headers.
std::string lzh0(const Members& m);

// Makes `archive` (.zip, .arj, .arc or .lzh by its extension) holding
// `members`, written first as files below `work`; true when it was made.
bool make_archive(const std::string& work, const std::string& archive, const Members& members);

// Replaces every `from` in a file by `to` (same length): a ZIP entry's
// name can so be given what zip itself would never store.
bool patch(const std::string& path, const std::string& from, const std::string& to);

}  // namespace arctest
