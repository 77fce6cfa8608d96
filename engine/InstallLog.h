#pragma once
#include <string>

// The install log, in the folder engine/AppFiles.h names; only ever appended to.
inline constexpr char kInstallLogFileName[] = "ZQ3Downloader.log";

// Appends one line (narrow text, CR LF) in one write. A log that cannot be
// opened, and one that is a link or not a regular file, is skipped.
void WriteLog(const std::string& line);
