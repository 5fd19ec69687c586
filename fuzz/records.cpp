// Record and Pascal string decoding over buffers of any length.
//
// A full-size buffer decodes every field from its offset; a short one must
// still decode (missing fields empty or zero) without reading past its end.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "hostdata/pascal.h"
#include "hostdata/records.h"

using namespace hostdata;

namespace {

std::uint16_t le16(Bytes b, std::size_t off) {
  return static_cast<std::uint16_t>(b[off] | b[off + 1] << 8);
}

// The Pascal string of `field` as the length byte and the field's width allow.
std::string expected_pascal(Bytes field) {
  if (field.empty() || field[0] >= 0x80) return {};
  const std::size_t n = std::min<std::size_t>(field[0], field.size() - 1);
  std::string s(field.begin() + 1, field.begin() + 1 + static_cast<long>(n));
  return s.substr(0, s.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that any read past it is caught.
  const std::vector<std::uint8_t> buf(data, data + size);
  const Bytes b(buf);

  FUZZ_CHECK(strpas2c(b) == expected_pascal(b));
  FUZZ_CHECK(pas2c(b) == strpas2c(b));
  FUZZ_CHECK(pascal_length_negative(b) == (!b.empty() && b[0] >= 0x80));

  const FileRecord r = FileRecord::decode(b);
  if (size >= FileRecord::kSize) {
    FUZZ_CHECK(r.szFileName == expected_pascal(b.subspan(FileRecord::kFileName, FileRecord::kFileNameWidth)));
    FUZZ_CHECK(r.szUploadedBy ==
               expected_pascal(b.subspan(FileRecord::kUploadedBy, FileRecord::kUploadedByWidth)));
    FUZZ_CHECK(r.szDescrip == expected_pascal(b.subspan(FileRecord::kDescrip, FileRecord::kDescripWidth)));
    FUZZ_CHECK(r.msgbytes == le16(b, FileRecord::kMsgBytes));
    FUZZ_CHECK(r.lNumAccess == le16(b, FileRecord::kNumAccess));
    FUZZ_CHECK(r.cFileArea == le16(b, FileRecord::kFileArea));
    FUZZ_CHECK(r.lFileDate == le16(b, FileRecord::kFileDate));
    FUZZ_CHECK(r.iLastDate == le16(b, FileRecord::kLastDate));
    FUZZ_CHECK(r.continuation_blocks() == r.msgbytes / FileRecord::kSize);
  } else if (size < FileRecord::kFileName + FileRecord::kFileNameWidth) {
    FUZZ_CHECK(r.szFileName.empty());
  }
  if (size < FileRecord::kMsgBytes + 2) FUZZ_CHECK(r.msgbytes == 0);

  const arec a = arec::decode(b);
  if (size >= arec::kPathName + arec::kPathNameWidth) {
    FUZZ_CHECK(a.areaname == expected_pascal(b.subspan(arec::kAreaName, arec::kAreaNameWidth)));
    FUZZ_CHECK(a.pathname == expected_pascal(b.subspan(arec::kPathName, arec::kPathNameWidth)));
  } else {
    FUZZ_CHECK(a.pathname.empty());
  }
  return 0;
}
