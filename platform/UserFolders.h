#pragma once
#include <QString>

// An XDG base folder: the variable (e.g. "XDG_CONFIG_HOME") when it holds an
// absolute path, else strDefaultUnderHome (e.g. ".config") in the home folder.
// Relative values are invalid and ignored, as the base-directory rules say
// (QStandardPaths of Qt 6.4 would take them).
QString XdgBaseFolder(const char* pszVariable, const QString& strDefaultUnderHome);

// The program's own folder among the user's data ($XDG_DATA_HOME/ZQ3Downloader,
// by default ~/.local/share/ZQ3Downloader), made when missing, private to the
// user (0700). Empty when it cannot be made or is not a folder of the user's
// own that nobody else may write.
QString UserDataFolder();
