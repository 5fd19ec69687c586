// The one way the suite reads ALLFILES.DAT and FILEAREA.DAT.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hostdata/records.h"
#include "platform/files/hostfile.h"

namespace hostdata {

// Delivers the file records of ALLFILES.DAT in file order: the header block
// is skipped, and so are the continuation blocks after each record
// (msgbytes / 297 of them). The scan ends at the first read that delivers
// less than a whole block: a short final block is a fragment (damage, or a
// record the host is still appending) and is dropped.
class CatalogueScan {
 public:
  // Scans `file` from block `first_block` (1: just after the header).
  explicit CatalogueScan(platform::HostFile& file, std::uint64_t first_block = 1);

  // The next file record; false when the scan has ended.
  bool next(FileRecord& rec);
  // The same as the record's raw block, valid until the next call, for a
  // caller that decodes only some fields; `block_no` receives its block
  // number in the file.
  bool next(Bytes& block, std::uint64_t& block_no);

  // Blocks consumed for the last record delivered: the record and the
  // continuation blocks after it.
  std::uint32_t blocks_of_last() const { return blocks_of_last_; }

 private:
  platform::HostFile& file_;
  std::uint32_t blocks_of_last_ = 0;
  std::array<std::uint8_t, FileRecord::kSize> block_{};
};

// Reads every whole record of FILEAREA.DAT; element n - 1 defines area n.
// A short final fragment is dropped.
std::vector<arec> read_area_list(platform::HostFile& file);

}  // namespace hostdata
