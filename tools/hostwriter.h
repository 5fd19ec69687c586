// Writing host files: the encoders behind the sample board and the test
// fixtures. The suite itself never writes a host file; only these tools do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hostwriter {

using Buffer = std::vector<std::uint8_t>;

void put_u8(Buffer& b, std::size_t off, std::uint8_t v);
void put_u16(Buffer& b, std::size_t off, std::uint16_t v);
void put_i32(Buffer& b, std::size_t off, std::int32_t v);
// A Pascal string field of declared `width` at `off` (text cut to width - 1).
void put_pascal(Buffer& b, std::size_t off, std::size_t width, std::string_view text);

// The fields of one catalogue entry.
struct FileEntry {
  std::string name;
  std::int32_t size = 0;
  std::uint16_t date = 0;       // day number
  std::uint16_t last_date = 0;  // day number
  std::string uploader;
  std::string description;
  std::uint16_t msgbytes = 0;   // msgbytes / 297 continuation blocks follow
  std::uint16_t downloads = 0;
  std::uint16_t area = 0;
};

// One 297-byte file record.
Buffer file_record(const FileEntry& e);
// A whole ALLFILES.DAT: header block, then each record and its continuation
// blocks (filled with 0xEE so they never look like a record).
Buffer allfiles(const std::vector<FileEntry>& entries);

struct AreaEntry {
  std::string name;
  std::string path;  // DOS path, ending with a backslash
};
Buffer filearea(const std::vector<AreaEntry>& areas);

struct MakewildFields {
  std::string filedb_dir;  // offset 95
  std::string userdb_dir;  // offset 163
  std::uint16_t user_count = 0;  // offset 803
  std::uint8_t irq = 4;          // offset 5060
  std::uint16_t port_base = 0x3E8;  // offset 5064
};
Buffer makewild(const MakewildFields& f);

struct UserEntry {
  std::string name;
  std::uint16_t expiry = 0xFFFF;  // day number; 0xFFFF: none
};
// ALLUSERS.DAT with records of 870 + 4 x count bytes, header record first.
Buffer allusers(const std::vector<UserEntry>& users, std::uint16_t count);

// Writes a buffer or text to a file; false on failure.
bool write_file(const std::string& path, const Buffer& b);
bool write_text(const std::string& path, std::string_view text);

}  // namespace hostwriter
