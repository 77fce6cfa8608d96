// The rows of the connection list: column texts and the order of insertion.
#include <libtorrent/address.hpp>
#include <libtorrent/peer_info.hpp>

#include <QtTest>

#include "engine/PeerRows.h"

namespace {

// Builds a peer with the fields these tests depend on; tests that need rates or progress set them
// afterwards. The port must lie in 0 to 65535, since the cast would wrap a larger number, and
// make_address throws on text that is not an address.
lt::peer_info Peer(const char* pszAddress, int nPort, std::string client,
                   lt::connection_type_t type = lt::peer_info::standard_bittorrent) {
    lt::peer_info p;
    p.ip = lt::tcp::endpoint(lt::make_address(pszAddress), static_cast<unsigned short>(nPort));
    p.client = std::move(client);
    p.connection_type = type;
    // Set explicitly, so that a row built from this peer never depends on what the library leaves
    // in these fields.
    p.up_speed = 0;
    p.down_speed = 0;
    p.progress = 0.f;
    return p;
}

// The connection type is a flag type of the library. Test tables carry it as a plain int, which
// needs no registration with Qt, and TypeFromNumber turns it back.
int TypeNumber(lt::connection_type_t type) { return static_cast<std::uint8_t>(type); }
lt::connection_type_t TypeFromNumber(int n) { return lt::connection_type_t(static_cast<std::uint8_t>(n)); }

}  // namespace

// The tests hand peers to PeerRows and compare the resulting texts, so neither a session nor a
// window is involved.
class TestPeerRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void columnTexts_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("upSpeed");
        QTest::addColumn<int>("downSpeed");
        QTest::addColumn<float>("progress");
        QTest::addColumn<QStringList>("columns");
        // Rates are divided by 1024 and get three decimals: 1536 / 1024 = 1.500. Progress is a
        // fraction of 1 shown as a percentage, so 0.5 becomes 50.000%.
        QTest::newRow("rates and share") << "10.0.0.1" << 6881 << 1536 << 0 << 0.5f
            << QStringList{"10.0.0.1:6881", "1.500KB/s", "0.000KB/s", "50.000%", "aria2/1.36.0"};
        // The limits of the format: 1 byte is 0.00098 KB and rounds to 0.001, and 1048576 bytes
        // stay in KB as 1024.000 instead of moving to a larger unit.
        QTest::newRow("complete peer") << "127.0.0.2" << 65535 << 1 << 1048576 << 1.0f
            << QStringList{"127.0.0.2:65535", "0.001KB/s", "1024.000KB/s", "100.000%", "aria2/1.36.0"};
        // The port is appended with a bare colon for this address family too, so the last colon is
        // the one before the port.
        QTest::newRow("IPv6 without brackets") << "::1" << 80 << 0 << 2048 << 0.0f
            << QStringList{"::1:80", "0.000KB/s", "2.000KB/s", "0.000%", "aria2/1.36.0"};
    }
    void columnTexts() {
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(int, upSpeed);
        QFETCH(int, downSpeed);
        QFETCH(float, progress);
        QFETCH(QStringList, columns);
        // The temporary byte array lives until the end of this statement, long enough for Peer to
        // parse the characters it points to.
        lt::peer_info p = Peer(address.toLatin1().constData(), port, "aria2/1.36.0");
        p.up_speed = upSpeed;
        p.down_speed = downSpeed;
        p.progress = progress;
        const QList<CPeerRow> rows = PeerRows({p});
        QCOMPARE(rows.size(), 1);
        const CPeerRow& r = rows[0];
        // The extra parentheses keep the commas of the braced list from being read as separate
        // macro arguments. The list follows the order of the columns.
        QCOMPARE((QStringList{r.strAddress, r.strUpRate, r.strDownRate, r.strProgress, r.strClient}), columns);
    }

    // A web seed as libtorrent 2.0.8 reports it: connection type web_seed (or
    // http_seed for the other kind); the client text is "URL seed @ <host>"
    // until the server answers, then the server's "Server" header (nginx here),
    // so the type is what tells. A client text with "URL seed @ " in it marks a
    // web seed as well.
    void webSeedRow_data() {
        QTest::addColumn<QByteArray>("client");
        QTest::addColumn<int>("type");
        QTest::newRow("url seed, server named") << QByteArray("nginx/1.22.1") << TypeNumber(lt::peer_info::web_seed);
        QTest::newRow("url seed, no answer yet") << QByteArray("URL seed @ 127.0.0.1")
                                                 << TypeNumber(lt::peer_info::web_seed);
        // With an empty client text the type alone has to decide; otherwise this peer would be
        // taken for an anonymous one.
        QTest::newRow("url seed, no client text") << QByteArray() << TypeNumber(lt::peer_info::web_seed);
        QTest::newRow("http seed") << QByteArray("Apache") << TypeNumber(lt::peer_info::http_seed);
        QTest::newRow("client text only") << QByteArray("URL seed @ 127.0.0.1 (nginx)")
                                          << TypeNumber(lt::peer_info::standard_bittorrent);
        // The marker counts anywhere in the text, not just at its start, even on an ordinary
        // connection.
        QTest::newRow("text in the middle") << QByteArray("x URL seed @ h") << TypeNumber(lt::peer_info::standard_bittorrent);
    }
    void webSeedRow() {
        QFETCH(QByteArray, client);
        QFETCH(int, type);
        // The address and port given here must not reach the row: a web seed shows a fixed text in
        // place of both.
        lt::peer_info p = Peer("127.0.0.1", 8080, client.toStdString(), TypeFromNumber(type));
        p.down_speed = 1536;
        p.progress = 1.f;
        const QList<CPeerRow> rows = PeerRows({p});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].strAddress, QStringLiteral("HTTP直接下载"));
        QCOMPARE(rows[0].strClient, QStringLiteral("HTTP Server"));
        // Rate and progress are formatted as for any other peer; being a web seed changes the
        // address and client texts alone.
        QCOMPARE(rows[0].strDownRate, QStringLiteral("1.500KB/s"));
        QCOMPARE(rows[0].strProgress, QStringLiteral("100.000%"));
    }

    // These two texts come close to the marker, one in lower case and one without the blanks
    // around the @. Both peers must keep their own client text and address.
    void notAWebSeed() {
        // Case matters, and so does the exact text.
        const QList<CPeerRow> rows = PeerRows({Peer("10.0.0.2", 1, "url seed @ h"), Peer("10.0.0.3", 2, "URL seed@h")});
        QCOMPARE(rows[0].strClient, QStringLiteral("url seed @ h"));
        QCOMPARE(rows[1].strClient, QStringLiteral("URL seed@h"));
        QCOMPARE(rows[0].strAddress, QStringLiteral("10.0.0.2:1"));
    }

    // Named peers first in the library's order, then the anonymous peers and web
    // seeds, the one that came last first.
    void order_data() {
        QTest::addColumn<QStringList>("arrivals");  // "name", "-" anonymous, "web"
        QTest::addColumn<QStringList>("rows");      // column 4 of each row
        // A and C are added in turn at the end of the named part. The anonymous peer goes behind
        // them, and the later web seed is put in front of it, which gives A, C, web seed,
        // anonymous.
        QTest::newRow("A, anonymous B, C, web seed D")
            << QStringList{"A", "-", "C", "web"} << QStringList{"A", "C", "HTTP Server", "anonymous"};
        QTest::newRow("all named") << QStringList{"A", "B", "C"} << QStringList{"A", "B", "C"};
        // Named peers move ahead even when they arrive last, while the two others still come out
        // in reverse: the web seed, then the anonymous peer.
        QTest::newRow("unnamed first") << QStringList{"-", "web", "A"}
                                       << QStringList{"A", "HTTP Server", "anonymous"};
        // No peers must give no rows, not a row of empty texts.
        QTest::newRow("empty") << QStringList{} << QStringList{};
    }
    void order() {
        QFETCH(QStringList, arrivals);
        QFETCH(QStringList, rows);
        std::vector<lt::peer_info> peers;
        for (const QString& a : arrivals) {
            // This web seed does have a client text, yet it sorts with the unnamed peers, so the
            // order depends on the kind of peer and not on the text being empty.
            if (a == "web") peers.push_back(Peer("127.0.0.1", 8080, "nginx/1.22.1", lt::peer_info::web_seed));
            else peers.push_back(Peer("10.0.0.9", 6881, a == "-" ? std::string() : a.toStdString()));
        }
        QStringList clients;
        // The client column is enough to tell the rows apart: an anonymous peer shows "anonymous"
        // and a web seed its fixed text.
        for (const CPeerRow& r : PeerRows(peers)) clients << r.strClient;
        QCOMPARE(clients, rows);
    }

    // Checks the address column after the reordering. The port equals the peer's place among the
    // first three, so a row that took its address from a neighbour would show at once. The web
    // seed has no client text here and must still not be counted as anonymous.
    void orderOfTheExampleKeepsEachRowWhole() {
        lt::peer_info a = Peer("10.0.0.1", 1, "A"), b = Peer("10.0.0.2", 2, ""),
                      c = Peer("10.0.0.3", 3, "C"), d = Peer("127.0.0.1", 8080, "", lt::peer_info::web_seed);
        const QList<CPeerRow> rows = PeerRows({a, b, c, d});
        QStringList addresses;
        for (const CPeerRow& r : rows) addresses << r.strAddress;
        QCOMPARE(addresses, (QStringList{"10.0.0.1:1", "10.0.0.3:3", "HTTP直接下载", "10.0.0.2:2"}));
    }
};

QTEST_MAIN(TestPeerRows)
#include "tst_peer_rows.moc"
