// MAKEWILD.DAT over arbitrary bytes: the file read and every field the suite uses.
#include <cstdint>
#include <vector>

#include "fuzz/support.h"
#include "hostdata/makewild.h"
#include "platform/files/hostfile.h"

using namespace hostdata;

namespace {

// Works out from the raw bytes what directory() must return for a length-prefixed string at `off`,
// testing in the order that keeps b[off] from being read past the end.
void check_directory(const std::vector<std::uint8_t>& b, const Makewild& mw, std::size_t off) {
  const auto f = mw.directory(off);
  FUZZ_CHECK(f.offset == off);
  if (off >= b.size()) {
    FUZZ_CHECK(f.error == FieldError::too_short);
  } else if (b[off] >= 0x80) {
    // A length byte of 0x80 or more counts as damaged even when the buffer also ends too early for
    // it.
    FUZZ_CHECK(f.error == FieldError::damaged);
  } else if (off + 1 + b[off] > b.size()) {
    FUZZ_CHECK(f.error == FieldError::too_short);
  } else {
    // With off 10 and a length byte of 3, the buffer needs at least 14 bytes, and the value is
    // bytes 11 to 13.
    FUZZ_CHECK(f.ok());
    FUZZ_CHECK(f.value == std::string(b.begin() + static_cast<long>(off) + 1,
                                      b.begin() + static_cast<long>(off) + 1 + b[off]));
  }
  if (!f.ok()) FUZZ_CHECK(!field_error_message(f.error, off).empty());
}

void check_u16(const std::vector<std::uint8_t>& b, const Makewild& mw, std::size_t off) {
  const auto f = mw.u16(off);
  if (off + 2 > b.size()) {
    FUZZ_CHECK(f.error == FieldError::too_short);
    FUZZ_CHECK(!field_error_message(f.error, off).empty());
  } else {
    FUZZ_CHECK(f.ok());
    // Low byte first: 0x34 then 0x12 gives 0x1234.
    FUZZ_CHECK(f.value == b[off + 1] * 256 + b[off]);
  }
}

void check_u8(const std::vector<std::uint8_t>& b, const Makewild& mw, std::size_t off) {
  const auto f = mw.u8(off);
  if (off >= b.size()) {
    FUZZ_CHECK(f.error == FieldError::too_short);
  } else {
    FUZZ_CHECK(f.ok());
    FUZZ_CHECK(f.value == b[off]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so one descriptor serves all inputs; MemFile never closes its own.
  static fuzz::MemFile file;
  file.set({data, size});
  // The file as the programs read it: its head, through the host file reader.
  auto bytes = platform::read_head(file.path(), makewild::kReadSize);
  FUZZ_CHECK(bytes.has_value());
  const std::size_t want = size < makewild::kReadSize ? size : makewild::kReadSize;
  FUZZ_CHECK(bytes->size() == want);
  // The size check above keeps this comparison inside `data`.
  FUZZ_CHECK(std::equal(bytes->begin(), bytes->end(), data));

  const Makewild mw(*bytes);
  check_directory(*bytes, mw, makewild::kFileDbDir);
  check_directory(*bytes, mw, makewild::kUserDbDir);
  check_u16(*bytes, mw, makewild::kUserCount);
  check_u8(*bytes, mw, makewild::kPortIrq);
  check_u16(*bytes, mw, makewild::kPortBase);
  // Offsets at and past the end of what was read.
  check_directory(*bytes, mw, bytes->size());
  // Starts on the last byte, so the second byte of the pair is missing; an empty buffer uses
  // offset 0 to avoid wrapping below zero.
  check_u16(*bytes, mw, bytes->size() - (bytes->empty() ? 0 : 1));
  check_u8(*bytes, mw, bytes->size());
  return 0;
}
