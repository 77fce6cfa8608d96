#pragma once
#include <QString>
#include <string>

// The remembered save folder in the settings file ("ZQ3Downloader.ini" in the
// folder engine/AppFiles.h names, the locale's character set, CR LF lines).
//
// Only a folder that the file holds faithfully is remembered: an absolute path,
// without control characters (C0, DEL, C1; a line break would end the value
// early), spelled exactly in the locale's character set. Anything else counts as
// no remembered folder when read, and empties the entry when written: a folder
// with characters the set lacks would come back with replacement characters,
// naming a folder that is not the one confirmed, and keeping the old entry would
// offer the previous folder at the next start.

// The remembered folder, or empty when there is none or it is not one to
// remember (above).
QString ReadLastSavePath();

// The folder a value read from the file names (narrow text in the locale's
// character set), or empty when it is not one to remember.
QString RememberedFolder(const std::string& strNarrow);

enum class EFolderEntry {
    Remembered,  // the file names the folder
    Emptied,     // the folder is not one to remember: the file names no folder
    Unwritten,   // the file may not be written (read-only, not a regular file, the
                 // disk): it stays as it was
};

// Replaces the file with exactly "[DOWNLOADER]" and "LAST_SAVE_PATH=<folder>", at
// once (the old file stays whole until the new one is complete); with an empty
// value when the folder is not one to remember.
EFolderEntry WriteLastSavePath(const QString& strFolder);
