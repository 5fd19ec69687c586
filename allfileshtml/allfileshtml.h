// allfiles-html: the file list as a web page, ALLFILES.HTM.
//
// Run like AREALIST, in the host's home directory with the BBS name, it
// writes ALLFILES.HTM beside ALLFILES.BBS from the same areas in the same
// order (arealist::ListMaker and its Catalogue): one HTML5 page in UTF-8
// with a table of contents of the areas and a table per area, replaced
// atomically like ALLFILES.BBS, with the same messages naming ALLFILES.HTM.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "arealist/arealist.h"
#include "platform/files/system.h"

namespace allfileshtml {

class AllfilesHtml {
 public:
  explicit AllfilesHtml(platform::System& sys);
  ~AllfilesHtml();

  // The whole run with the command-line arguments (after the program name);
  // the exit code.
  int run(const std::vector<std::string>& args);

 private:
  std::unique_ptr<arealist::ListKind> kind_;
  arealist::ListMaker maker_;
};

}  // namespace allfileshtml
