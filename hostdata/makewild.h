// MAKEWILD.DAT, the host's configuration file: the fields the suite reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostdata/bytes.h"
#include "platform/files/dospath.h"

namespace hostdata {

namespace makewild {
inline constexpr std::size_t kFileDbDir = 95;    // Pascal string: directory of ALLFILES.DAT
inline constexpr std::size_t kUserDbDir = 163;   // Pascal string: directory of ALLUSERS.DAT
inline constexpr std::size_t kUserCount = 803;   // u16: user record is 870 + 4 x count bytes
inline constexpr std::size_t kPortIrq = 5060;    // u8: IRQ of COM3/COM4
inline constexpr std::size_t kPortBase = 5064;   // u16: I/O base of COM3/COM4
// Bytes read from the file: enough for every field above.
inline constexpr std::size_t kReadSize = 5066;
static_assert(kPortBase + 2 <= kReadSize);
static_assert(kFileDbDir + 1 + 127 <= kUserDbDir + 127);
}  // namespace makewild

// Why a field could not be read.
enum class FieldError {
  none,
  too_short,  // the file ends before the field does
  damaged,    // a directory length byte of 0x80 or more
};

template <typename T>
struct Field {
  T value{};
  FieldError error = FieldError::none;
  std::size_t offset = 0;
  bool ok() const { return error == FieldError::none; }
};

// The contents of MAKEWILD.DAT as read at start-up.
class Makewild {
 public:
  // Opens and reads the file at the DOS path `dospath` ("makewild.dat" in the
  // current directory for the reports). Nothing when it cannot be opened.
  static std::optional<Makewild> load(platform::DosPaths& paths, const std::string& dospath);
  explicit Makewild(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // A directory field (offset 95 or 163): its length byte, then that many
  // characters. Not cut to any DOS buffer size.
  Field<std::string> directory(std::size_t offset) const;
  Field<std::uint16_t> u16(std::size_t offset) const;
  Field<std::uint8_t> u8(std::size_t offset) const;

 private:
  std::vector<std::uint8_t> bytes_;
};

// The message for a field that could not be read, naming MAKEWILD.DAT.
std::string field_error_message(FieldError e, std::size_t offset);

// The DOS path of a host database: MAKEWILD.DAT in the current directory,
// its directory field at `offset`, then `name` ("ALLFILES.DAT"). On failure
// `error` holds what to print: `no_makewild` when MAKEWILD.DAT cannot be
// opened, field_error_message() when the field is damaged.
struct DatabasePath {
  std::optional<std::string> path;
  std::string error;
};
DatabasePath database_path(platform::DosPaths& paths, std::size_t offset, std::string_view name,
                           std::string_view no_makewild);

}  // namespace hostdata
