/*
 * Turns the field values of a GiftlistHome or an ArcpeekNode into the files a door reads, leaving
 * the file formats and the writing to hostwriter. The combined writes chain their steps with &&,
 * so the first failure skips the rest and becomes the result.
 */
#include "tests/support/homes.h"

#include <sys/stat.h>

#include <utility>

#include "platform/files/dosname.h"

namespace testsupport {

std::string GiftlistHome::catalogue_path() const { return dir + "/" + (db.empty() ? "" : db + "/") + db_file; }

bool GiftlistHome::write_makewild() const {
  hostwriter::MakewildFields mf;
  if (!db.empty()) {
    // The result is not checked because the directory may exist already; one that could not be
    // made shows up when the catalogue is written into it.
    mkdir((dir + "/" + db).c_str(), 0755);
    // "DB" becomes "DB\" here, while an empty `db` leaves the default of MakewildFields in place.
    mf.filedb_dir = platform::dos_upper(db) + "\\";
  }
  return hostwriter::write_file(makewild_path(), hostwriter::makewild(mf));
}

bool GiftlistHome::write_userinfo() const { return hostwriter::write_text(userinfo_path(), userinfo); }

bool GiftlistHome::write_catalogue(const hostwriter::Buffer& allfiles) const {
  return hostwriter::write_file(catalogue_path(), allfiles);
}

bool GiftlistHome::write(const std::vector<hostwriter::FileEntry>& files) const {
  // MAKEWILD.DAT has to come first: its step creates the directory that the catalogue goes into.
  return write_makewild() && write_userinfo() && write_catalogue(hostwriter::allfiles(files));
}

hostwriter::FileEntry upload(std::string name, std::string by, std::string descrip, std::uint16_t msgbytes) {
  hostwriter::FileEntry e;
  e.name = std::move(name);
  e.uploader = std::move(by);
  e.description = std::move(descrip);
  e.msgbytes = msgbytes;
  return e;
}

ArcpeekNode ArcpeekNode::on_com1(const std::string& baud, const std::string& dtebaud) {
  ArcpeekNode n;
  n.doorsys[0] = "COM1:";
  n.doorsys[1] = baud;
  n.doorsys[4] = dtebaud;
  n.doorsys[9] = "JANE DOE";
  n.doorsys[21] = "";
  return n;
}

std::string ArcpeekNode::doorsys_text() const {
  std::string text;
  for (const auto& l : doorsys) text += l + "\r\n";
  return text;
}

bool ArcpeekNode::write_doorsys(const std::string& node) const {
  return hostwriter::write_text(node + "/DOOR.SYS", doorsys_text());
}

bool ArcpeekNode::write_makewild(const std::string& home) const {
  return hostwriter::write_file(home + "/MAKEWILD.DAT", hostwriter::makewild(makewild));
}

}  // namespace testsupport
