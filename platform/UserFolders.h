#pragma once
#include <QString>

// An XDG base folder: the variable (e.g. "XDG_CONFIG_HOME") when it holds an
// absolute path, else strDefaultUnderHome (e.g. ".config") in the home folder.
// Relative values are invalid and ignored, as the base-directory rules say
// (QStandardPaths of Qt 6.4 would take them).
QString XdgBaseFolder(const char* pszVariable, const QString& strDefaultUnderHome);
