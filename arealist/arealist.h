// AREALIST: the downloadable list of every catalogued file, ALLFILES.BBS.
//
// One pass: read the area list and the catalogue, order each area's files
// by name (Catalogue), write the list. The list is written to a temporary
// file beside ALLFILES.BBS and renamed over it only once it is complete, so a
// failed run never leaves a half list behind.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "arealist/catalogue.h"
#include "platform/system.h"

namespace arealist {

// Loads the catalogue for a list, again when it changed while a list was
// being written (a few times at most): `write` returns 0 or an exit code
// after writing, or -1 when the catalogue changed under it. The exit code.
template <typename Write>
int with_catalogue(platform::System& sys, Catalogue& cat, Write&& write) {
  constexpr int kTries = 3;
  for (int attempt = 1;; ++attempt) {
    if (attempt > 1)
      if (int rc = cat.load(sys); rc != 0) return rc;
    const int rc = write(attempt == kTries);
    if (rc >= 0) return rc;
  }
}

class Arealist {
 public:
  explicit Arealist(platform::System& sys) : sys_(sys) {}

  // The whole run with the command-line arguments (after the program name);
  // the exit code.
  int run(const std::vector<std::string>& args);

  std::string bbsname;                // the BBS name, "/" turned into blanks
  std::int64_t aclock = 0;            // start time
  std::tm ptmNewTime{};               // its local broken-down form
  Catalogue catalogue;

 private:
  // 0 when written, 1 on failure (its message printed), -1 when the
  // catalogue changed meanwhile (nothing printed, unless `last`).
  int write_list(bool last);
  std::string heading() const;

  platform::System& sys_;
  bool said_writing_ = false;
};

// The date text of the start time: "%s %s %02d %02d:%02d:%02d %4d\n", weekday,
// month, day, time and full year, without the line end.
std::string start_time_text(const std::tm& t);

// The message for a list that could not be written because the catalogue
// kept changing under it; `list` names the list file.
std::string catalogue_changed(const char* list);

}  // namespace arealist
