// Measures what a metadata request flood does to a session configured as the
// program's: one peer after another connects, stops reading and streams requests
// for one extension until the session drops it, for a given time in all.
// Not a test; run it in a loopback-only namespace:
//   tools/netns-run build/tests/extensions/extensions_metadata_flood_probe ut_metadata 30
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <libtorrent/bdecode.hpp>

#include "MetadataFlood.h"
#include "SeedSession.h"

// Each round of the loop is the life of one peer: connect, read the session's offer, answer it,
// stop reading and flood. One report gathers the figures of all rounds, and a round that fails
// early ends the run but still prints them.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString extension = argc > 1 ? QString(argv[1]) : "LT_metadata";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    QTextStream out(stdout);
    if (extension != "LT_metadata" && extension != "ut_metadata") {
        out << "usage: " << argv[0] << " LT_metadata|ut_metadata [SECONDS]\n";
        return 2;
    }

    CSeedSession seed;
    const SeedTorrent t = seed.AddSeed(false, {{0, "http://127.0.0.1:6969/announce"}});
    if (!t.handle.is_valid() || seed.Port() == 0) return 1;

    lt::entry handshake;
    // These ids are for messages towards the peer. The id to send requests with is the session's
    // own and is read from its offer below.
    handshake["m"]["LT_metadata"] = 7;
    handshake["m"]["ut_metadata"] = 3;
    FloodReport report;
    int connections = 0;
    const qint64 budgetMs = qint64(seconds) * 1000;
    QElapsedTimer wall;
    wall.start();
    // Taken after the torrent was hashed and added, so that this work is not charged to the flood.
    const double cpuBefore = OtherThreadsCpu();
    while (wall.elapsed() < budgetMs) {
        CRawPeer peer;
        if (!peer.Connect(seed.Port(), t.ih, seed.NextAddress())) break;
        const std::optional<QByteArray> offer = peer.WaitExtended(0, 10000);
        if (!offer) break;
        lt::error_code ec;
        const lt::bdecode_node root = lt::bdecode({offer->constData(), offer->size()}, ec);
        // Looked up by the name from the command line; 0 means that the session does not offer the
        // extension, and there is nothing to flood.
        const int id =
            int(root.dict_find_dict("m").dict_find_int_value(extension.toStdString(), 0));
        if (id == 0) break;
        peer.SendExtensionHandshake(handshake);
        StopReading(peer);
        ++connections;
        // The legacy request asks for all 256 parts, the largest answer one message can bring; the
        // other asks for the first piece.
        const QByteArray request =
            extension == "ut_metadata" ? UtMetadataRequest(0) : LegacyMetadataRequest(0, 256);
        // With no practical limit on requests, a connection ends when the session closes it or
        // when the rest of the time budget is used up.
        FloodRequests(peer, ExtendedWireMessage(id, request), std::numeric_limits<qint64>::max(),
                      int(budgetMs - wall.elapsed()), t.handle, report);
    }
    const double cpu = OtherThreadsCpu() - cpuBefore;
    // The closed flag is set anew by each connection and so speaks of the last one. The percentage
    // sets processor time against wall time: 4.5 s over 30 s is 15 %.
    out << extension << " flood, " << wall.elapsed() / 1000.0 << " s: " << connections
        << " connection(s), " << report.nRequests << " requests written"
        << (report.bClosed ? ", the last one closed by the session" : ", the last one still open")
        << "\n  resident memory " << report.nRssBeforeKiB / 1024 << " MiB before, peak "
        << report.nRssPeakKiB / 1024 << " MiB\n  slowest status() " << report.nSlowestStatusMs
        << " ms\n  session threads' processor time " << cpu << " s ("
        << qRound(100 * cpu * 1000 / std::max<qint64>(wall.elapsed(), 1)) << " % of one core)\n";
    return 0;
}
