#pragma once
#include <libtorrent/torrent_status.hpp>

// The order a downloading torrent fetches its pieces in. Rarest first spreads
// a crowd's pieces, so that its players have something to give each other, but
// its random order scatters the writes over a file of 2 GB, and a hard disk
// then spends most of its time seeking (the system's cache joins only what it
// holds at once). Once every source the torrent is connected to has the whole
// file (seeders and the web seed), no peer there needs the spread: the pieces
// come in order, and reach the disk as one stream.
bool WantsPiecesInOrder(const lt::torrent_status& st);

// Sets or clears the torrent's sequential flag when its sources have changed.
void ApplyPieceOrder(const lt::torrent_status& st);
