#pragma once
#include <libtorrent/peer_info.hpp>

#include <QList>
#include <QString>
#include <vector>

// One row of the connection list: the five column texts.
struct CPeerRow {
    QString strAddress;   // "%s:%u", or "HTTP直接下载" for a web seed
    QString strUpRate;    // "%.3fKB/s", 1024 bytes a KB
    QString strDownRate;  // "%.3fKB/s"
    QString strProgress;  // "%.3f%%"
    QString strClient;    // the client's name, "anonymous", or "HTTP Server"

    bool operator==(const CPeerRow&) const = default;
};

// The rows for a torrent's peers, in the list's order: peers with a client name
// first, in the library's order; then the anonymous peers and web seeds, the one
// that came last first (each was inserted at the same index, behind the named ones).
QList<CPeerRow> PeerRows(const std::vector<lt::peer_info>& peers);
