/*
 * Compares a file on disk with a torrent's piece hashes, reading it once from front to back and
 * giving up at the first mismatch.
 */
#include "engine/InstallerCheck.h"

#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QFile>
#include <vector>

bool FileMatchesTorrent(const QString& path, const libtorrent::torrent_info& ti) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != ti.total_size()) return false;
    std::vector<char> piece(static_cast<size_t>(ti.piece_length()));
    for (lt::piece_index_t i(0); i < ti.end_piece(); ++i) {
        // The last piece may be shorter than piece_length, so the read asks for this piece's own
        // size.
        const qint64 n = ti.piece_size(i);
        if (file.read(piece.data(), n) != n) return false;
        if (lt::hasher(piece.data(), static_cast<int>(n)).final() != ti.hash_for_piece(i))
            return false;
    }
    return true;
}
