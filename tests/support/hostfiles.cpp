/*
 * Keeps each captured drop file as a list of lines and joins it with the line end its host uses.
 */
#include "tests/support/hostfiles.h"

#include <vector>

namespace testsupport {

namespace {
// Puts `end` after the last line as well; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines, const char* end) {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}
}  // namespace

std::string enigma_doorsys() {
  return joined({
    "COM1:", "57600", "8", "1", "57600", "Y", "Y", "Y", "Y", "Pat Mason", "Springfield", "123-456-7890",
    "123-456-7890", "NOPE", "100", "1", "12/25/26", "15360", "256", "GR", "25", "N", "1,2,3,4,5,6,7", "1",
    "01/01/99", "1", "Z", "0", "0", "0", "999999", "03/14/70", "X:\\MAIN\\", "X:\\GEN\\", "N/A", "pmason",
    "00:05", "Y", "Y", "Y", "7", "256", "07/07/90", "04:44", "04:44", "9999", "0", "0", "0", "None", "0", "0",
  }, "\r\n");
}

std::string enigma_door32sys() {
  return joined({"2", "-1", "115200", "Example Board", "1", "Pat Mason", "pmason", "100", "546", "1", "1"}, "\r\n");
}

std::string wwiv_doorsys() {
  return joined({
    "COM1", "38400", "8", "1", "38400", "Y", "N", "N", "N", "Pat Mason", "Springfield, IL", "217-555-0142",
    "Pat Mason", "X", "255", "1", "Never.", "15180", "253", "GR", "25", "N", "1,2,3", "0", "12/31/99", "1",
    "Y", "0", "0", "0", "0", "03/14/70", "/srv/wwiv/data", "/srv/wwiv/gfiles", "The New Sysop", "PAT MASON",
    "00:01", "Y", "N", "N", "7", "0", "Never.", "16:54", "00:01", "99", "0", "0", "0", "", "1", "0",
  }, "\n");
}

std::string wwiv_door32sys() {
  return joined({"0", "4", "38400", "WWIV 5.9.0", "1", "Pat Mason", "PAT MASON", "255", "15180", "1", "1"}, "\n");
}

}  // namespace testsupport
