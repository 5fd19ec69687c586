#include "tests/support/node.h"

#include <cstdlib>
#include <filesystem>

#include "tests/support/program.h"
#include "tools/hostwriter.h"

namespace testsupport {

std::string door_sys(const std::string& speed) {
  std::vector<std::string> lines = {"COM1:", speed, "Y", "Y", speed, "x", "x", "x", "x", "JANE DOE"};
  while (lines.size() < 19) lines.push_back("x");
  lines.insert(lines.end(), {"NG", "C:\\DL\\", ""});
  std::string text;
  for (auto& l : lines) text += l + "\r\n";
  return text;
}

void make_node(const std::string& dir, const std::string& speed) {
  hostwriter::write_text(dir + "/DOOR.SYS", door_sys(speed));
  hostwriter::write_file(dir + "/MAKEWILD.DAT", hostwriter::makewild({}));
  const std::string tools = build_path("arctools");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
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
