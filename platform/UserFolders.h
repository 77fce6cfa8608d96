#pragma once
#include <QString>

// An XDG base folder: the variable (e.g. "XDG_CONFIG_HOME") when it holds an
// absolute path, else strDefaultUnderHome (e.g. ".config") in the home folder.
// Relative values are invalid and ignored, as the base-directory rules say
// (QStandardPaths of Qt 6.4 would take them).
QString XdgBaseFolder(const char* pszVariable, const QString& strDefaultUnderHome);

// The program's own folder among the user's data, made when missing: on Linux
// $XDG_DATA_HOME/ZQ3Downloader (by default ~/.local/share/ZQ3Downloader), made
// 0700; on Windows %LOCALAPPDATA%\ZQ3Downloader. Empty when it cannot be made,
// or is a link or (Linux) not the user's own or writable by others.
QString UserDataFolder();
