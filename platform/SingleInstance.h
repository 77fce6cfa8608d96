#pragma once
#include <QString>

// A process-lifetime marker, one per user session: an exclusive flock on
// "<name>.lock" in the user's runtime folder ($XDG_RUNTIME_DIR when set, else
// /run/user/<uid> when it is the user's own), or else "<name>.<uid>.lock" in the
// temp folder. The file is opened without following links and must belong to the
// user. The descriptor is never closed; the kernel drops the lock when the process
// ends, however it ends.
//
// Returns true when this process now holds the marker, false when another
// process already holds it. Any other failure (no folder, no file, a file of
// someone else's) lets the caller go on, as if the marker were taken.
bool AcquireSingleInstanceMarker(const QString& name);

// Where the marker of `name` is kept for this user in this environment.
QString SingleInstanceLockPath(const QString& name);
