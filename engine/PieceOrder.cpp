/*
 * Switches a downloading torrent's sequential flag on or off to match its present sources, and
 * leaves the handle alone when the flag already fits.
 */
#include "engine/PieceOrder.h"

#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_handle.hpp>

bool WantsPiecesInOrder(const lt::torrent_status& st) {
    // Without the num_peers test, a torrent with no peers would pass as all seeds (0 == 0).
    return st.state == lt::torrent_status::downloading && st.num_peers > 0 &&
           st.num_seeds == st.num_peers;
}

void ApplyPieceOrder(const lt::torrent_status& st) {
    if (st.state != lt::torrent_status::downloading || !st.handle.is_valid()) return;
    const bool bInOrder = WantsPiecesInOrder(st);
    if (bInOrder == bool(st.flags & lt::torrent_flags::sequential_download)) return;
    if (bInOrder) st.handle.set_flags(lt::torrent_flags::sequential_download);
    else st.handle.unset_flags(lt::torrent_flags::sequential_download);
}
