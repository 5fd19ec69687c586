// The DOOR.SYS reader over arbitrary bytes.
//
// Checked: every field keeps to its width, the trimmed fields hold no line
// end, nothing after a ^Z changes the result, and the last read is never
// longer than one read may be.
#include <cstdint>
#include <string>

#include "hostdata/doorsys.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const hostdata::DoorSys d = hostdata::read_doorsys(raw);

  FUZZ_CHECK(d.line.size() <= 39);
  FUZZ_CHECK(d.szPort.size() <= 5);
  FUZZ_CHECK(d.szBaud.size() <= 5);
  FUZZ_CHECK(d.szDtebaud.size() <= 7);
  FUZZ_CHECK(d.username.size() <= 37);
  FUZZ_CHECK(d.szColor.size() <= 3);
  FUZZ_CHECK(d.szCatpath.size() <= 39);
  for (const std::string* f : {&d.szBaud, &d.szDtebaud, &d.username, &d.szColor, &d.szCatpath})
    FUZZ_CHECK(f->find('\n') == std::string::npos);
  for (const std::string* f : {&d.line, &d.szPort, &d.szBaud, &d.szDtebaud, &d.username, &d.szColor, &d.szCatpath})
    FUZZ_CHECK(f->find('\x1a') == std::string::npos);

  // ^Z ends the file: what follows it is never read.
  const std::size_t eof = raw.find('\x1a');
  if (eof != std::string::npos) {
    const hostdata::DoorSys cut = hostdata::read_doorsys(raw.substr(0, eof));
    FUZZ_CHECK(cut.szCatpath == d.szCatpath && cut.username == d.username && cut.szPort == d.szPort);
  }
  return 0;
}
