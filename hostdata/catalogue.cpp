/*
 * Walks fixed-size blocks by seeking, so each next() starts from the file position the one before
 * it left.
 */
#include "hostdata/catalogue.h"

#include <array>

namespace hostdata {

CatalogueScan::CatalogueScan(platform::HostFile& file, std::uint64_t first_block) : file_(file) {
  file_.seek(first_block * FileRecord::kSize);
}

bool CatalogueScan::next(Bytes& block, std::uint64_t& block_no) {
  // Taken before the read, which moves the position on.
  block_no = file_.position() / FileRecord::kSize;
  if (file_.read(block_) != block_.size()) return false;
  // A msgbytes of 594 gives 594 / 297 = 2 blocks to jump, and blocks_of_last_ becomes 3; the
  // division drops a remainder.
  const auto skip = static_cast<std::uint32_t>(ByteReader(block_).u16(FileRecord::kMsgBytes) / FileRecord::kSize);
  file_.seek(file_.position() + std::uint64_t{skip} * FileRecord::kSize);
  blocks_of_last_ = 1 + skip;
  block = block_;
  return true;
}

bool CatalogueScan::next(FileRecord& rec) {
  Bytes block;
  std::uint64_t block_no = 0;
  if (!next(block, block_no)) return false;
  FileRecord::decode(block, rec);
  return true;
}

std::vector<arec> read_area_list(platform::HostFile& file) {
  std::vector<arec> areas;
  file.seek(0);
  std::array<std::uint8_t, arec::kSize> rec;
  while (file.read(rec) == rec.size()) areas.push_back(arec::decode(rec));
  return areas;
}

}  // namespace hostdata
