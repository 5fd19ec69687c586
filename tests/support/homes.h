// The host's files for a door's call, as tests, benchmarks and fuzz targets
// lay them out: a GIFTLIST home node and an ARCPEEK node. Files only: who
// runs the door (in-process on fakes, or as a program) is the caller's
// business.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/hostwriter.h"

namespace testsupport {

// --- GIFTLIST ---

// A GIFTLIST home node: MAKEWILD.DAT naming the file database's directory,
// USERINFO.DAT naming the caller, and the database ALLFILES.DAT.
struct GiftlistHome {
  std::string dir;                                  // the home node (it exists)
  std::string userinfo = "JOHN SMITH\r\n2400\r\n";  // USERINFO.DAT's bytes
  // The database's directory below the home as spelt on disk ("" is the
  // home itself); MAKEWILD.DAT names it in capitals.
  std::string db = "DB";
  std::string db_file = "ALLFILES.DAT";  // the database's name as spelt on disk

  std::string makewild_path() const { return dir + "/makewild.dat"; }
  std::string userinfo_path() const { return dir + "/userinfo.dat"; }
  std::string catalogue_path() const;
  // Each writes one file (MAKEWILD.DAT also makes the database's
  // directory); false when it could not.
  bool write_makewild() const;
  bool write_userinfo() const;
  bool write_catalogue(const hostwriter::Buffer& allfiles) const;
  // All three, the database holding `files`.
  bool write(const std::vector<hostwriter::FileEntry>& files) const;
};

// A catalogued file uploaded by `by`.
hostwriter::FileEntry upload(std::string name, std::string by, std::string descrip = "a file",
                             std::uint16_t msgbytes = 0);

// --- ARCPEEK ---

// An ARCPEEK node: DOOR.SYS in the node directory, MAKEWILD.DAT in the home
// directory that DOOR.SYS names on its line 22. By default the caller JOHN Q
// CALLER on COM2 at 19200 bit/s (38400 to the modem), no graphics, the
// archives in C:\DL\ and the home C:\WC\.
struct ArcpeekNode {
  // DOOR.SYS line by line (line n at index n - 1), for a test to edit.
  std::vector<std::string> doorsys = {"COM2:", "19200", "Y", "Y", "38400", "x", "x", "x", "x",
                                      "JOHN Q CALLER", "x", "x", "x", "x", "x", "x", "x", "x", "x",
                                      "NG", "C:\\DL\\", "C:\\WC\\"};
  hostwriter::MakewildFields makewild;

  // JANE DOE on COM1 at `baud` (`dtebaud` to the modem), with MAKEWILD.DAT
  // in the node directory itself (line 22 empty).
  static ArcpeekNode on_com1(const std::string& baud, const std::string& dtebaud);
  // DOOR.SYS as written: each line with CR LF.
  std::string doorsys_text() const;
  bool write_doorsys(const std::string& node) const;
  bool write_makewild(const std::string& home) const;  // `home`: the Linux directory of line 22
  bool write(const std::string& node, const std::string& home) const {
    return write_doorsys(node) && write_makewild(home);
  }
};

}  // namespace testsupport
