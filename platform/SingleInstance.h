#pragma once
#include <QString>

// A process-lifetime marker, one per user session: an exclusive flock on
// "<name>.lock" in $XDG_RUNTIME_DIR (or the temp folder with the user id in the
// file name). The descriptor is never closed; the kernel drops the lock when the
// process ends, however it ends.
//
// Returns true when this process now holds the marker, false when another
// process already holds it. Any other failure (no folder, no file) lets the
// caller go on, as if the marker were taken.
bool AcquireSingleInstanceMarker(const QString& name);
