#pragma once
#include <QString>
#include <functional>

class QObject;

// Opens a file, folder or web address with the desktop's default handler
// (xdg-open run as a process; no shell is involved). The outcome is not looked at.
void ShellOpen(const QString& path);

// Opens `path` with the desktop's default handler and reports, once, whether a
// handler took it: the handler's exit status, or a launch that failed to run at
// all. A handler still busy after nBoundMs is taken as having started it.
// `done` is not called once `context` is gone.
inline constexpr int kLaunchBoundMs = 15000;
void LaunchWithDesktop(const QString& path, QObject* context, std::function<void(bool)> done,
                       int nBoundMs = kLaunchBoundMs);

// Tests replace the desktop handler: the hook receives the path and reports the
// outcome through `done`, at once or later. An empty function removes the hook.
using ShellOpenHook = std::function<void(const QString& path, std::function<void(bool)> done)>;
void SetShellOpenHook(ShellOpenHook hook);

// Free bytes available to the user on the volume holding `path`, or of its
// nearest existing ancestor when `path` does not exist (yet). -1 when unknown.
long long FreeDiskBytes(const QString& path);
