/*
 * Sets up one directory as both the node and the home of an ARCPEEK call, and changes PATH in the
 * test process itself so that programs started later inherit it.
 */
#include "tests/support/node.h"

#include <cstdlib>
#include <filesystem>

#include "tests/support/homes.h"
#include "tests/support/program.h"

namespace testsupport {

void make_node(const std::string& dir, const std::string& speed) {
  ArcpeekNode::on_com1(speed, speed).write(dir, dir);
  arctools_first_on_path();
}

void arctools_first_on_path() {
  const std::string tools = build_path("arctools");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  // The test for the prefix keeps repeated calls from growing PATH. The colon belongs to the
  // match, so a directory whose name only begins the same way does not count.
  if (path.rfind(tools + ":", 0) != 0) setenv("PATH", (tools + ":" + path).c_str(), 1);
}

std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> v;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n != "DOOR.SYS" && n != "MAKEWILD.DAT") v.push_back(n);
  }
  return v;
}

}  // namespace testsupport
