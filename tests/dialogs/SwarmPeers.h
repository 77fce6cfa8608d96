#pragma once
// What the library reports for a torrent's connections in the local swarm.
#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <vector>

inline std::vector<lt::peer_info> PeersOf(const lt::torrent_handle& h) {
    std::vector<lt::peer_info> peers;
    if (h.is_valid()) h.get_peer_info(peers);
    return peers;
}

// At least nPeers BitTorrent peers have said who they are, and a web seed is connected.
inline bool SwarmConnected(const lt::torrent_handle& h, int nPeers) {
    int nNamed = 0, nWebSeeds = 0;
    for (const lt::peer_info& p : PeersOf(h)) {
        if (p.connection_type != lt::peer_info::standard_bittorrent) ++nWebSeeds;
        else if (!p.client.empty()) ++nNamed;
    }
    return nNamed >= nPeers && nWebSeeds >= 1;
}
