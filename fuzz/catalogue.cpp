// The catalogue scan over an arbitrary ALLFILES.DAT.
//
// The scan reads through the buffered host file reader; the expected records
// come from walking the same bytes in memory. A first input byte of 1 modulo 16
// places the input behind some 220 zero records, so that the records of the
// input straddle the reader's 64 KiB buffer boundary.
#include <cstdint>
#include <vector>

#include "fuzz/support.h"
#include "hostdata/catalogue.h"
#include "platform/files/hostfile.h"

using namespace hostdata;

namespace {

bool same(const FileRecord& a, const FileRecord& b) {
  return a.lBtreeStatus == b.lBtreeStatus && a.lSize == b.lSize && a.szFileName == b.szFileName &&
         a.lFileDate == b.lFileDate && a.iFileTime == b.iFileTime && a.iLastDate == b.iLastDate &&
         a.iLastSecs == b.iLastSecs && a.szUploadedBy == b.szUploadedBy &&
         a.szDescrip == b.szDescrip && a.msgbytes == b.msgbytes && a.filetoggles == b.filetoggles &&
         a.lNumAccess == b.lNumAccess && a.cost == b.cost && a.cFileArea == b.cFileArea;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file;
  std::vector<std::uint8_t> image;
  if (size > 0 && (data[0] & 0x0F) == 1) image.assign(FileRecord::kSize * (218 + (data[0] >> 5)), 0);
  image.insert(image.end(), data, data + size);
  file.set(image);

  // The records a correct scan delivers, and the blocks each one consumes.
  std::vector<FileRecord> want;
  std::vector<std::uint32_t> want_blocks;
  for (std::uint64_t pos = FileRecord::kSize; pos + FileRecord::kSize <= image.size();) {
    FileRecord r = FileRecord::decode(Bytes(image).subspan(pos, FileRecord::kSize));
    FUZZ_CHECK(r.szFileName.size() <= 12 && r.szUploadedBy.size() <= 25 && r.szDescrip.size() <= 60);
    want_blocks.push_back(1 + r.msgbytes / FileRecord::kSize);
    pos += std::uint64_t{want_blocks.back()} * FileRecord::kSize;
    want.push_back(std::move(r));
  }

  auto f = platform::HostFile::open(file.path());
  FUZZ_CHECK(f.has_value());
  CatalogueScan scan(*f);
  FileRecord r;
  std::size_t n = 0;
  while (scan.next(r)) {
    FUZZ_CHECK(n < want.size());
    FUZZ_CHECK(same(r, want[n]));
    FUZZ_CHECK(scan.blocks_of_last() == want_blocks[n]);
    ++n;
  }
  FUZZ_CHECK(n == want.size());
  FUZZ_CHECK(!scan.next(r));  // an ended scan stays ended

  // Resuming at the block after the first record delivers the rest.
  if (!want.empty()) {
    CatalogueScan again(*f, 1 + want_blocks[0]);
    std::size_t m = 1;
    while (again.next(r)) {
      FUZZ_CHECK(m < want.size() && same(r, want[m]));
      ++m;
    }
    FUZZ_CHECK(m == want.size());
  }
  return 0;
}
