#pragma once
#include <QString>

// A confirmed save folder ends with exactly one '/'; the root stays "/".
void EndWithSlash(QString& strPath);
