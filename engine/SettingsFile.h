#pragma once
#include <QString>

// The remembered save folder in the settings file ("ZQ3Downloader.ini" in the
// folder engine/AppFiles.h names, the locale's character set, CR LF lines).

// The remembered folder, or empty when there is none or it is not valid text in
// the locale's character set.
QString ReadLastSavePath();

// Replaces the file with exactly "[DOWNLOADER]" and "LAST_SAVE_PATH=<folder>".
// A file that cannot be opened for writing (read-only) is left as it is.
void WriteLastSavePath(const QString& strFolder);
