// Exit codes of the archive-tool stand-ins, shared with the viewer door,
// which tells the caller why a member is not shown.
#pragma once

namespace arctools {

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;       // the tool could not do its work (no decoder, no room)
inline constexpr int kUsage = 2;
// The member is in the archive but cannot be extracted correctly: a CRC
// error, a cut-off archive, or a volume of a multi-volume archive that is
// not beside the first.
inline constexpr int kDamaged = 3;
inline constexpr int kEncrypted = 4;    // the member is locked with a password
inline constexpr int kUnknownMethod = 5;  // packed by a method no decoder here knows
inline constexpr int kBadArchive = 9;   // no archive of the four kinds
inline constexpr int kNoMember = 11;    // no member of that name
// The member reaches the file-size limit: main ends the stand-in by SIGXFSZ,
// as the limit ends any other program, so its caller can tell.
inline constexpr int kTooLarge = 153;

}  // namespace arctools
