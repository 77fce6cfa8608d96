#pragma once
#include <QString>
#include <functional>

// Opens a file or folder with the desktop's default handler (no shell involved).
// A test may install a hook that receives the path instead.
void ShellOpen(const QString& path);
void SetShellOpenHook(std::function<void(const QString&)> hook);

// Free bytes available to the user on the volume holding `path`, or of its
// nearest existing ancestor when `path` does not exist (yet). -1 when unknown.
long long FreeDiskBytes(const QString& path);
