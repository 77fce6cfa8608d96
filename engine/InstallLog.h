#pragma once
#include <string>

// The install log, in the folder engine/AppFiles.h names; only ever appended to.
inline constexpr char kInstallLogFileName[] = "ZQ3Downloader.log";

// Appends one line (narrow text, CR LF). A log that cannot be opened is skipped.
void WriteLog(const std::string& line);
