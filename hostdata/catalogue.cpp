#include "hostdata/catalogue.h"

#include <array>

namespace hostdata {

CatalogueScan::CatalogueScan(platform::HostFile& file, std::uint64_t first_block) : file_(file) {
  file_.seek(first_block * FileRecord::kSize);
}

bool CatalogueScan::next(FileRecord& rec) {
  std::array<std::uint8_t, FileRecord::kSize> block;
  if (file_.read(block) != block.size()) return false;
  FileRecord::decode(block, rec);
  const std::uint32_t skip = rec.continuation_blocks();
  file_.seek(file_.position() + std::uint64_t{skip} * FileRecord::kSize);
  blocks_of_last_ = 1 + skip;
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
