#include "platform/SingleInstance.h"

#include <windows.h>

// A named mutex in the logon session's namespace (no "Global\" or "Local\"
// prefix): one per session. The handle is never closed; the system lets go of
// the name when the process ends, however it ends.
bool AcquireSingleInstanceMarker(const QString& name) {
    const HANDLE hMutex = CreateMutexW(nullptr, TRUE, reinterpret_cast<LPCWSTR>(name.utf16()));
    const bool bTaken = GetLastError() == ERROR_ALREADY_EXISTS;
    (void)hMutex;
    return !bTaken;
}

// A kernel object, not a file.
QString SingleInstanceLockPath(const QString&) { return QString(); }
