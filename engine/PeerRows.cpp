/*
 * Turns the library's peer list into display rows in one pass: the rate and progress columns are
 * formatted alike, then the kind of peer decides the client text and the row's position.
 */
#include "engine/PeerRows.h"

#include "engine/TextConversions.h"

namespace {

bool IsWebSeed(const lt::peer_info& p) {
    return p.client.find("URL seed @ ") != std::string::npos ||
           p.connection_type == lt::peer_info::web_seed ||
           p.connection_type == lt::peer_info::http_seed;
}

}  // namespace

QList<CPeerRow> PeerRows(const std::vector<lt::peer_info>& peers) {
    QList<CPeerRow> rows;
    qsizetype nRow = 0;
    for (const lt::peer_info& p : peers) {
        CPeerRow row;
        row.strAddress = AnsiToWide(p.ip.address().to_string()) + QLatin1Char(':') +
                         QString::number(static_cast<unsigned>(p.ip.port()));
        row.strUpRate = QString::asprintf("%.3fKB/s", p.up_speed / 1024.0);
        row.strDownRate = QString::asprintf("%.3fKB/s", p.down_speed / 1024.0);
        row.strProgress = QString::asprintf("%.3f%%", static_cast<double>(p.progress) * 100.0);
        // Tested before the client name, since a web seed may carry one and would otherwise be
        // listed among the named peers.
        if (IsWebSeed(p)) {
            row.strAddress = QStringLiteral("HTTP直接下载");
            row.strClient = QStringLiteral("HTTP Server");
            rows.insert(nRow, row);
        } else if (p.client.empty()) {
            row.strClient = QStringLiteral("anonymous");
            rows.insert(nRow, row);
        } else {
            row.strClient = AnsiToWide(p.client);
            // Only named peers advance nRow. Named A, anonymous x, named B and web seed w, in that
            // order, come out as A, B, w, x.
            rows.insert(nRow++, row);
        }
    }
    return rows;
}
