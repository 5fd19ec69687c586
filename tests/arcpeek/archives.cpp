#include "tests/arcpeek/archives.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace arctest {

int sh(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string q(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

namespace {
std::uint16_t crc16(const std::string& d) {
  std::uint16_t crc = 0;
  for (unsigned char c : d) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}
void le(std::string& s, std::uint32_t v, int n) {
  for (int k = 0; k < n; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
}
}  // namespace

std::string lzh0(const Members& m) {
  std::string out;
  for (const auto& [name, data] : m) {
    std::string h = "-lh0-";
    le(h, static_cast<std::uint32_t>(data.size()), 4);
    le(h, static_cast<std::uint32_t>(data.size()), 4);
    le(h, 0x1B2A6000u, 4);  // a DOS time and date
    h += '\x20';            // attribute
    h += '\0';              // level 0
    h += static_cast<char>(name.size());
    h += name;
    le(h, crc16(data), 2);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    out += static_cast<char>(h.size());
    out += static_cast<char>(sum & 0xFF);
    out += h + data;
  }
  return out + '\0';
}

bool make_archive(const std::string& work, const std::string& archive, const Members& members) {
  std::string ext = archive.substr(archive.size() - 3);
  if (ext == "lzh" || ext == "LZH") return hostwriter::write_text(archive, lzh0(members));
  std::string names;
  for (const auto& [name, data] : members) {
    std::filesystem::path p = std::filesystem::path(work) / name;
    std::filesystem::create_directories(p.parent_path());
    if (!hostwriter::write_text(p.string(), data)) return false;
    names += " " + q(name);
  }
  std::string cd = "cd " + q(work) + " && ";
  std::string quiet = " </dev/null >/dev/null 2>&1";
  if (ext == "zip" || ext == "ZIP") return sh(cd + "zip -q " + q(archive) + names + quiet) == 0;
  if (ext == "arj" || ext == "ARJ") return sh(cd + "arj a -y " + q(archive) + " --" + names + quiet) == 0;
  if (ext == "arc" || ext == "ARC") return sh(cd + "arc a " + q(archive) + names + quiet) == 0;
  return false;
}

bool patch(const std::string& path, const std::string& from, const std::string& to) {
  std::string d = testsupport::slurp(path);
  bool any = false;
  for (std::size_t p; (p = d.find(from)) != std::string::npos; any = true) d.replace(p, from.size(), to);
  return any && hostwriter::write_text(path, d);
}

}  // namespace arctest
