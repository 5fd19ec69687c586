/*
 * Builds the archives the tests need, either as bytes in memory or by running the system's tools.
 * The byte builders append little-endian fields to a string and compute the checksums themselves,
 * so their output depends on no tool. make_archive picks a route by extension: LZH comes from
 * lzh0, while the rest are packed by a shell command from files it has just written. patch then
 * alters a finished archive in place.
 */
#include "tests/arcpeek/archives.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace arctest {

// Returns -1 when the shell did not exit normally, such as when a signal killed it.
int sh(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string q(const std::string& s) {
  std::string r = "'";
  // A quote cannot be escaped inside single quotes, so each one closes the string, adds \' and
  // reopens it: a'b becomes 'a'\''b'.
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
// Bit by bit, apart from the code under test.
std::uint32_t crc32(const std::string& d) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : d) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}
// Low byte first: v = 0x1234 with n = 2 appends 34 12.
void le(std::string& s, std::uint32_t v, int n) {
  for (int k = 0; k < n; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
}
}  // namespace

std::string lzh2(const std::string& dir, const std::string& name, const std::string& data) {
  auto ext = [](char type, const std::string& body) {
    std::string e(1, type);
    e += body;
    return e;
  };
  std::vector<std::string> exts = {ext('\x01', name), ext('\x02', dir)};
  // The explicit length keeps the two leading NULs, which would otherwise end the literal at once.
  std::string h("\0\0-lh0-", 7);  // header size, filled in below
  le(h, static_cast<std::uint32_t>(data.size()), 4);
  le(h, static_cast<std::uint32_t>(data.size()), 4);
  le(h, 1700000000u, 4);  // a Unix time
  h += '\x20';
  h += '\x02';  // level 2
  le(h, crc16(data), 2);
  h += 'M';  // MS-DOS
  // Each extension is preceded by its size (its type, body and the next size).
  for (const std::string& e : exts) {
    // The 2 counts the size field itself: A.TXT gives 1 type byte + 5 + 2 = 8.
    le(h, static_cast<std::uint32_t>(e.size() + 2), 2);
    h += e;
  }
  le(h, 0, 2);
  // Filled in last because the total covers every extension and the closing zero size.
  h[0] = static_cast<char>(h.size() & 0xFF);
  h[1] = static_cast<char>((h.size() >> 8) & 0xFF);
  return h + data + '\0';
}

std::string zip_stored(const Members& m, std::uint16_t flags) {
  std::string out, central;
  for (const auto& [name, data] : m) {
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    std::uint32_t crc = crc32(data), n = static_cast<std::uint32_t>(data.size());
    // The run of fields that the local header and the central directory entry share, built once so
    // the two cannot disagree.
    std::string common;
    le(common, flags, 2);
    le(common, 0, 2);       // stored
    le(common, 0x6000, 2);  // 12:00
    le(common, 0x5B98, 2);  // 1 Dec 2025
    le(common, crc, 4);
    le(common, n, 4);
    le(common, n, 4);
    le(common, static_cast<std::uint32_t>(name.size()), 2);
    le(common, 0, 2);  // no extra field
    le(out, 0x04034b50u, 4);
    le(out, 10, 2);
    out += common + name + data;
    le(central, 0x02014b50u, 4);
    le(central, 0x0014, 2);  // made by MS-DOS
    le(central, 10, 2);
    central += common;
    le(central, 0, 2);  // comment
    le(central, 0, 2);  // disk
    le(central, 0, 2);  // internal attributes
    le(central, 0x20, 4);
    le(central, offset, 4);
    central += name;
  }
  // Taken before the directory is appended, so it is the directory's own offset.
  std::uint32_t cd = static_cast<std::uint32_t>(out.size());
  out += central;
  le(out, 0x06054b50u, 4);
  le(out, 0, 4);
  le(out, static_cast<std::uint32_t>(m.size()), 2);
  le(out, static_cast<std::uint32_t>(m.size()), 2);
  le(out, static_cast<std::uint32_t>(central.size()), 4);
  le(out, cd, 4);
  le(out, 0, 2);
  return out;
}

std::string lzh0(const Members& m, std::uint32_t stamp) {
  std::string out;
  for (const auto& [name, data] : m) {
    std::string h = "-lh0-";
    le(h, static_cast<std::uint32_t>(data.size()), 4);
    le(h, static_cast<std::uint32_t>(data.size()), 4);
    le(h, stamp, 4);  // DOS time and date
    h += '\x20';            // attribute
    h += '\0';              // level 0
    h += static_cast<char>(name.size());
    h += name;
    le(h, crc16(data), 2);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    // Size and sum cover only h, not these two bytes. The size is one byte: 22 fixed bytes plus
    // the name, so a name may have at most 233.
    out += static_cast<char>(h.size());
    out += static_cast<char>(sum & 0xFF);
    out += h + data;
  }
  return out + '\0';
}

bool make_archive(const std::string& work, const std::string& archive, const Members& members) {
  // The path needs at least three characters, or substr throws.
  std::string ext = archive.substr(archive.size() - 3);
  if (ext == "lzh" || ext == "LZH") return hostwriter::write_text(archive, lzh0(members));
  std::string names;
  for (const auto& [name, data] : members) {
    std::filesystem::path p = std::filesystem::path(work) / name;
    std::filesystem::create_directories(p.parent_path());
    if (!hostwriter::write_text(p.string(), data)) return false;
    names += " " + q(name);
  }
  // Names are stored relative to `work`; a relative `archive` would also resolve there.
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
  // Each search restarts at the beginning, so `to` must not contain `from`. Equal lengths keep the
  // archive's offsets valid.
  for (std::size_t p; (p = d.find(from)) != std::string::npos; any = true) d.replace(p, from.size(), to);
  return any && hostwriter::write_text(path, d);
}

}  // namespace arctest
