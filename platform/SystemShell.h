#pragma once
#include <QString>
#include <functional>

// The system's own side of platform/Shell.h, one implementation per system;
// Shell.cpp puts the test hook and the single report around it.

// Opens path with the desktop's default handler; the outcome is not looked at.
void SystemShellOpen(const QString& path);

// Opens path with the desktop's default handler and calls report with whether a
// handler took it (later, from the event loop; possibly more than once, the
// caller keeps the first). nBoundMs: a handler still busy then counts as started.
void SystemShellLaunch(const QString& path, std::function<void(bool)> report, int nBoundMs);
