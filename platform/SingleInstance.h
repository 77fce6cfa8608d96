#pragma once
#include <QString>

// A process-lifetime marker, one per user session: an exclusive flock on
// "<name>.lock" in a folder of the user's own, the first of
//   $XDG_RUNTIME_DIR, /run/user/<uid>           (the user's runtime folder)
//   $XDG_CACHE_HOME/ZQ3Downloader (~/.cache/...) (created 0700 when needed)
// that is a real folder (not a link), owned by the user and writable by nobody
// else, so that no other user can put anything at the marker's name. Never a
// shared temp folder. The marker is opened without following links; a link,
// FIFO or foreign file found at its name is removed and the marker made anew.
// The descriptor is never closed; the kernel drops the lock when the process
// ends, however it ends.
//
// Returns true when this process now holds the marker, false when another
// process already holds it. Any other failure (no folder of the user's own, no
// file) lets the caller go on, as if the marker were taken.
bool AcquireSingleInstanceMarker(const QString& name);

// Where the marker of `name` is kept for this user in this environment (the
// fallback folder is created on the way); empty when there is no such folder.
QString SingleInstanceLockPath(const QString& name);
