#pragma once
#include <cstdint>

// Windows marks an entry as a reparse point for many reasons, and most of them
// keep the entry's own data where it is: a cloud file's placeholder (OneDrive),
// a compressed (WOF) or deduplicated file, one kept by a storage manager. Their
// bytes are read and written through the name like any other file's. Only a
// reparse point that stands for another entry is a link, which the program never
// writes, reads or runs through:
//   - a name surrogate (the tag's bit 29): symbolic links, junctions and mount
//     points, WSL's symbolic links, container links;
//   - an app execution alias, whose bytes are not a program but name a packaged
//     application that the system runs instead;
//   - a reparse point whose tag cannot be read (no tag is 0; Wine shows a Unix
//     symbolic link to a folder that way), since it could be any of these.
// Plain numbers, as the system reports them, so that the rule can be checked on
// any system.

inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
inline constexpr std::uint32_t kReparseTagNameSurrogate = 0x20000000;
inline constexpr std::uint32_t kReparseTagAppExecLink = 0x8000001B;

// dwAttributes: the entry's file attributes; dwTag: its reparse tag (0 when unknown).
constexpr bool IsLinkReparsePoint(std::uint32_t dwAttributes, std::uint32_t dwTag) {
    if ((dwAttributes & kAttributeReparsePoint) == 0) return false;
    return dwTag == 0 || (dwTag & kReparseTagNameSurrogate) != 0 || dwTag == kReparseTagAppExecLink;
}
