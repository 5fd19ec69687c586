// AREALIST: the downloadable list of every catalogued file, ALLFILES.BBS.
//
// One pass: read the area list and the catalogue, order each area's files
// by name (Catalogue), write the list. The list is written to a temporary
// file beside ALLFILES.BBS and renamed over it only once it is complete, so a
// failed run never leaves a half list behind.
//
// ListMaker is that run for any list made from the catalogue in this order;
// a ListKind says what the list looks like (ALLFILES.BBS here, ALLFILES.HTM
// in allfiles-html).
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "arealist/catalogue.h"
#include "platform/files/system.h"

namespace arealist {

class ListMaker;

// One kind of list made from the catalogue.
class ListKind {
 public:
  virtual ~ListKind() = default;
  // The message for a run without the BBS name.
  virtual const char* usage() const = 0;
  // The DOS name of the file created in the current directory, and its name
  // in the messages.
  virtual const char* create_name() const = 0;
  virtual const char* shown_name() const = 0;
  // The text before the first area, and after the last.
  virtual std::string head(const ListMaker& m) const = 0;
  virtual std::string tail(const ListMaker& m) const = 0;
  // The areas' entries.
  virtual const ListFormat& entries() const = 0;
};

class ListMaker {
 public:
  ListMaker(platform::System& sys, const ListKind& kind) : sys_(sys), kind_(kind) {}

  // The whole run with the command-line arguments (after the program name);
  // the exit code.
  int run(const std::vector<std::string>& args);

  std::string bbsname;                // the BBS name, "/" turned into blanks
  std::int64_t aclock = 0;            // start time
  std::tm ptmNewTime{};               // its local broken-down form
  Catalogue catalogue;

 private:
  // 0 when written, 1 on failure (its message printed), -1 when the
  // catalogue changed meanwhile (nothing printed).
  int write_list();

  platform::System& sys_;
  const ListKind& kind_;
  bool said_writing_ = false;
};

class Arealist {
 public:
  explicit Arealist(platform::System& sys);
  ~Arealist();

  // The whole run with the command-line arguments (after the program name);
  // the exit code.
  int run(const std::vector<std::string>& args);

  Catalogue& catalogue() { return maker_.catalogue; }

 private:
  std::unique_ptr<ListKind> kind_;
  ListMaker maker_;
};

// The date text of the start time: "%s %s %02d %02d:%02d:%02d %4d" of weekday,
// month, day, time and full year.
std::string start_time_text(const std::tm& t);

// Appends `v` right-aligned in `width` columns, like "%*ld".
void put_num(std::string& out, long v, std::size_t width);

}  // namespace arealist
