/*
 * Reads fields by offset out of one in-memory copy of the file. Each getter returns its value with
 * the offset and an error, so a short or damaged file is a result to test before the value is
 * used. database_path() chains the load and the directory lookup, and gives either a path or a
 * message.
 */
#include "hostdata/makewild.h"

#include "platform/machine/console.h"
#include "platform/files/hostfile.h"

namespace hostdata {

std::optional<Makewild> Makewild::load(platform::DosPaths& paths, const std::string& dospath) {
  auto path = paths.resolve(dospath);
  if (!path) return std::nullopt;
  auto bytes = platform::read_head(*path, makewild::kReadSize);
  if (!bytes) return std::nullopt;
  return Makewild(std::move(*bytes));
}

Field<std::string> Makewild::directory(std::size_t offset) const {
  Field<std::string> f;
  f.offset = offset;
  ByteReader r(bytes_);
  // Tested here because u8() gives 0 for a missing length byte, which would pass as an empty
  // directory.
  if (offset >= bytes_.size()) {
    f.error = FieldError::too_short;
    return f;
  }
  const std::uint8_t len = r.u8(offset);
  if (len >= 0x80) {
    f.error = FieldError::damaged;
    return f;
  }
  Bytes chars = r.field(offset + 1, len);
  // field() gives an empty span when the characters run past the buffer, so its size differs from
  // any length but 0.
  if (chars.size() != len) {
    f.error = FieldError::too_short;
    return f;
  }
  f.value.assign(chars.begin(), chars.end());
  return f;
}

Field<std::uint16_t> Makewild::u16(std::size_t offset) const {
  Field<std::uint16_t> f;
  f.offset = offset;
  ByteReader r(bytes_);
  f.value = r.u16(offset);
  // Judged by the reader's flag, since a missing field reads as 0, a value the file can also hold.
  if (r.damaged()) f.error = FieldError::too_short;
  return f;
}

Field<std::uint8_t> Makewild::u8(std::size_t offset) const {
  Field<std::uint8_t> f;
  f.offset = offset;
  ByteReader r(bytes_);
  f.value = r.u8(offset);
  if (r.damaged()) f.error = FieldError::too_short;
  return f;
}

DatabasePath database_path(platform::DosPaths& paths, std::size_t offset, std::string_view name,
                           std::string_view no_makewild) {
  DatabasePath db;
  auto mw = Makewild::load(paths, "makewild.dat");
  if (!mw) {
    db.error = no_makewild;
    return db;
  }
  auto dir = mw->directory(offset);
  if (!dir.ok()) {
    db.error = field_error_message(dir.error, dir.offset);
    return db;
  }
  db.path = dir.value + std::string(name);
  return db;
}

std::string field_error_message(FieldError e, std::size_t offset) {
  if (e == FieldError::damaged)
    return platform::strprintf(
        "\a\n\nMAKEWILD.DAT is damaged: the directory at offset %zu has a length of 128 or more.\n",
        offset);
  return platform::strprintf("\a\n\nMAKEWILD.DAT is too short: it ends before the field at offset %zu.\n",
                             offset);
}

}  // namespace hostdata
