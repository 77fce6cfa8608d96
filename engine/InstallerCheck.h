#pragma once

class CHeldFile;
namespace libtorrent { class torrent_info; }

// True when the held file, read from its start through its own handle, has the
// size of the single-file torrent `ti` and every piece hashes to the piece hash
// stored in it.
bool FileMatchesTorrent(CHeldFile& file, const libtorrent::torrent_info& ti);
