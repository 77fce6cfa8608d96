#pragma once
#include <QString>

namespace libtorrent { class torrent_info; }

// True when the file at `path` has the size of the single-file torrent `ti` and
// every piece hashes to the piece hash stored in it.
bool FileMatchesTorrent(const QString& path, const libtorrent::torrent_info& ti);
