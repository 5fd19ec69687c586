// The record layouts of ALLFILES.DAT (FileRecord) and FILEAREA.DAT (arec).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "hostdata/bytes.h"

namespace hostdata {

// One 297-byte block of ALLFILES.DAT holding a file record.
struct FileRecord {
  static constexpr std::size_t kSize = 297;
  // Field offsets and declared widths.
  static constexpr std::size_t kBtreeStatus = 0;
  static constexpr std::size_t kSizeField = 4;
  static constexpr std::size_t kFileName = 8, kFileNameWidth = 13;
  static constexpr std::size_t kPassword = 21, kPasswordWidth = 15;
  static constexpr std::size_t kFileDate = 36;
  static constexpr std::size_t kFileTime = 38;
  static constexpr std::size_t kLastDate = 42;
  static constexpr std::size_t kLastSecs = 44;
  static constexpr std::size_t kUploadedBy = 48, kUploadedByWidth = 26;
  static constexpr std::size_t kDescrip = 74, kDescripWidth = 61;
  static constexpr std::size_t kMsgBytes = 135;
  static constexpr std::size_t kFileToggles = 137;
  static constexpr std::size_t kNumAccess = 139;
  static constexpr std::size_t kCost = 141;
  static constexpr std::size_t kFileArea = 143;
  static constexpr std::size_t kKeyArray = 145, kKeyArrayWidth = 66;
  static constexpr std::size_t kStoredPath = 211, kStoredPathWidth = 86;

  std::int32_t lBtreeStatus = 0;
  std::int32_t lSize = 0;
  std::string szFileName;    // up to 12 characters
  std::uint16_t lFileDate = 0;
  std::int32_t iFileTime = 0;
  std::uint16_t iLastDate = 0;
  std::int32_t iLastSecs = 0;
  std::string szUploadedBy;  // up to 25 characters
  std::string szDescrip;     // up to 60 characters
  std::uint16_t msgbytes = 0;
  std::uint16_t filetoggles = 0;
  std::uint16_t lNumAccess = 0;
  std::uint16_t cost = 0;
  std::uint16_t cFileArea = 0;

  // Decodes one block; `block` must hold kSize bytes.
  static FileRecord decode(Bytes block);
  // The same into `f`, reusing the storage of its texts.
  static void decode(Bytes block, FileRecord& f);
  // Continuation blocks that follow this record.
  std::uint32_t continuation_blocks() const { return msgbytes / kSize; }
};
static_assert(FileRecord::kFileName + FileRecord::kFileNameWidth == FileRecord::kPassword);
static_assert(FileRecord::kPassword + FileRecord::kPasswordWidth == FileRecord::kFileDate);
static_assert(FileRecord::kLastSecs + 4 == FileRecord::kUploadedBy);
static_assert(FileRecord::kUploadedBy + FileRecord::kUploadedByWidth == FileRecord::kDescrip);
static_assert(FileRecord::kDescrip + FileRecord::kDescripWidth == FileRecord::kMsgBytes);
static_assert(FileRecord::kFileArea + 2 == FileRecord::kKeyArray);
static_assert(FileRecord::kKeyArray + FileRecord::kKeyArrayWidth == FileRecord::kStoredPath);
static_assert(FileRecord::kStoredPath + FileRecord::kStoredPathWidth == FileRecord::kSize);

// One 303-byte record of FILEAREA.DAT; the n-th record defines area n.
struct arec {
  static constexpr std::size_t kSize = 303;
  static constexpr std::size_t kAreaName = 0, kAreaNameWidth = 31;
  static constexpr std::size_t kPathName = 31, kPathNameWidth = 48;
  static constexpr std::size_t kAlt1 = 79, kAlt2 = 121, kAlt3 = 163, kAltWidth = 42;
  static constexpr std::size_t kJunk = 205, kJunkWidth = 98;

  std::string areaname;  // up to 30 characters
  std::string pathname;  // up to 47 characters, ending with a backslash

  static arec decode(Bytes record);
};
static_assert(arec::kAreaName + arec::kAreaNameWidth == arec::kPathName);
static_assert(arec::kPathName + arec::kPathNameWidth == arec::kAlt1);
static_assert(arec::kAlt3 + arec::kAltWidth == arec::kJunk);
static_assert(arec::kJunk + arec::kJunkWidth == arec::kSize);

}  // namespace hostdata
