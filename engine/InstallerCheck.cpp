/*
 * Checks a file against a torrent's metainfo: size first, so a wrong length costs no reading, then
 * piece by piece until a hash differs. Nothing here seeks; each read continues where the last one
 * ended.
 */
#include "engine/InstallerCheck.h"

#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>

#include <vector>

#include "platform/HeldFile.h"

namespace {

// Fills the whole buffer unless the file ends or fails first.
bool ReadFully(CHeldFile& file, char* pBuffer, long long nBytes) {
    while (nBytes > 0) {
        const long long n = file.Read(pBuffer, nBytes);
        if (n <= 0) return false;
        pBuffer += n;
        nBytes -= n;
    }
    return true;
}

}  // namespace

bool FileMatchesTorrent(CHeldFile& file, const libtorrent::torrent_info& ti) {
    if (!file.IsOpen() || file.Size() != ti.total_size()) return false;
    std::vector<char> piece(static_cast<size_t>(ti.piece_length()));
    for (lt::piece_index_t i(0); i < ti.end_piece(); ++i) {
        // The last piece may be shorter than piece_length(), so its own size is read and hashed.
        const int n = ti.piece_size(i);
        if (!ReadFully(file, piece.data(), n)) return false;
        if (lt::hasher(piece.data(), n).final() != ti.hash_for_piece(i)) return false;
    }
    return true;
}
