// The area list read over an arbitrary FILEAREA.DAT.
#include <cstdint>

#include "fuzz/support.h"
#include "hostdata/catalogue.h"
#include "hostdata/pascal.h"
#include "platform/files/hostfile.h"

using namespace hostdata;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file;
  file.set({data, size});
  auto f = platform::HostFile::open(file.path());
  FUZZ_CHECK(f.has_value());
  // Read from somewhere else first: the read starts at offset 0 whatever the position.
  if (size > 0) f->seek(size / 2);
  const auto areas = read_area_list(*f);
  FUZZ_CHECK(areas.size() == size / arec::kSize);
  const Bytes all(data, size);
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const Bytes rec = all.subspan(i * arec::kSize, arec::kSize);
    FUZZ_CHECK(areas[i].areaname == strpas2c(rec.subspan(arec::kAreaName, arec::kAreaNameWidth)));
    FUZZ_CHECK(areas[i].pathname == strpas2c(rec.subspan(arec::kPathName, arec::kPathNameWidth)));
    FUZZ_CHECK(areas[i].areaname.size() <= 30 && areas[i].pathname.size() <= 47);
  }
  return 0;
}
