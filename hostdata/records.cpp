/*
 * Unpacks fixed-layout blocks field by field at the offsets the structs declare, numbers through
 * ByteReader and texts through strpas2c.
 */
#include "hostdata/records.h"

#include "hostdata/pascal.h"

namespace hostdata {

FileRecord FileRecord::decode(Bytes block) {
  FileRecord f;
  decode(block, f);
  return f;
}

// Every member of f is overwritten, so one object can serve a whole loop of records. The password,
// key array and stored path of the block are not decoded.
void FileRecord::decode(Bytes block, FileRecord& f) {
  ByteReader r(block);
  f.lBtreeStatus = r.i32(kBtreeStatus);
  f.lSize = r.i32(kSizeField);
  strpas2c(f.szFileName, r.field(kFileName, kFileNameWidth));
  f.lFileDate = r.u16(kFileDate);
  f.iFileTime = r.i32(kFileTime);
  f.iLastDate = r.u16(kLastDate);
  f.iLastSecs = r.i32(kLastSecs);
  strpas2c(f.szUploadedBy, r.field(kUploadedBy, kUploadedByWidth));
  strpas2c(f.szDescrip, r.field(kDescrip, kDescripWidth));
  f.msgbytes = r.u16(kMsgBytes);
  f.filetoggles = r.u16(kFileToggles);
  f.lNumAccess = r.u16(kNumAccess);
  f.cost = r.u16(kCost);
  f.cFileArea = r.u16(kFileArea);
}

arec arec::decode(Bytes record) {
  ByteReader r(record);
  arec a;
  a.areaname = strpas2c(r.field(kAreaName, kAreaNameWidth));
  a.pathname = strpas2c(r.field(kPathName, kPathNameWidth));
  return a;
}

}  // namespace hostdata
