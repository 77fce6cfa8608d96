// The configured BitTorrent session, read back from the running library and seen
// from the wire by a raw peer connection.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <boost/asio/ip/v6_only.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "engine/DownloadEngine.h"
#include "engine/SessionConfig.h"
#include "tests/engine/LoopbackWaits.h"
#include "tests/engine/EngineTestAccess.h"

using A = CEngineTestAccess;

namespace {

// An upper bound in milliseconds for each single wait. A condition that is met sooner ends its
// wait sooner.
constexpr int kWaitMs = 10000;

// Occupies a TCP port on all IPv4 and IPv6 addresses.
struct PortBlocker {
    // Declared before the acceptors, because members are destroyed in reverse order and each
    // acceptor needs its context until it is closed.
    boost::asio::io_context io;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors;
    void Block(int port) {
        namespace ip = boost::asio::ip;
        for (const ip::address& any : {ip::address(ip::address_v4::any()), ip::address(ip::address_v6::any())}) {
            const ip::tcp::endpoint at(any, static_cast<unsigned short>(port));
            auto acceptor = std::make_unique<ip::tcp::acceptor>(io);
            boost::system::error_code ec;
            acceptor->open(at.protocol(), ec);
            // Without this the IPv6 socket could claim the IPv4 side of the port as well and
            // collide with the acceptor made just before it.
            if (!ec && any.is_v6()) acceptor->set_option(ip::v6_only(true), ec);
            // Each step runs only if the earlier ones succeeded, and errors are not raised. On a
            // machine without IPv6 the port is still taken for IPv4.
            if (!ec) acceptor->bind(at, ec);
            if (!ec) acceptor->listen(1, ec);
            // Storing the acceptor keeps the port occupied after the call, until the blocker
            // itself is destroyed.
            acceptors.push_back(std::move(acceptor));
        }
    }
};

// Ports below 1024 need root on Linux (the tests' network namespace gives it);
// Windows lets any program listen on them.
bool MayListenBelow1024() {
#ifdef _WIN32
    return true;
#else
    return geteuid() == 0;
#endif
}

// Takes no more than n bytes, so whatever follows stays in the socket for the next call. When ten
// seconds pass or the peer hangs up, the result is shorter than n, which is why callers check its
// size. For n of zero it returns at once.
QByteArray ReadExactly(QTcpSocket& s, qint64 n) {
    QByteArray data;
    QElapsedTimer t;
    t.start();
    while (data.size() < n && t.elapsed() < 10000) {
        // Waits only when nothing is buffered; bytes that have already arrived might not be
        // announced again.
        if (s.bytesAvailable() == 0) s.waitForReadyRead(500);
        data += s.read(n - data.size());
    }
    return data;
}

// A configured session seeding one small torrent, and a raw peer's way in.
struct SeedingSession {
    // The order of the members matters: the engine is destroyed before the folder, so the session
    // is gone when the payload it serves is deleted.
    QTemporaryDir dir;
    CDownloadEngine engine;
    lt::torrent_handle handle;
    lt::sha1_hash ih;

    SeedingSession() {
        {
            // The inner block closes the stream, so all 64 KiB are on disk before add_files reads
            // the size.
            std::ofstream f((dir.path() + "/payload.bin").toStdString(), std::ios::binary);
            f << std::string(64 * 1024, 'z');
        }
        lt::file_storage fs;
        lt::add_files(fs, (dir.path() + "/payload.bin").toStdString());
        // Pieces of 16 KiB cut the payload into four. A v1 torrent has the 20-byte SHA-1 info hash
        // that the handshake in Connect carries.
        lt::create_torrent ct(fs, 16 * 1024, lt::create_torrent::v1_only);
        // The hashing wants the folder that holds payload.bin, not the path of the file.
        lt::set_piece_hashes(ct, dir.path().toStdString());
        std::vector<char> buf;
        lt::bencode(std::back_inserter(buf), ct.generate());
        lt::add_torrent_params atp;
        atp.ti = std::make_shared<lt::torrent_info>(buf, lt::from_span);
        // The payload already lies in this folder, so the library's check finds every piece and
        // the torrent goes to seeding without any peer.
        atp.save_path = dir.path().toStdString();
        ih = atp.ti->info_hashes().v1;
        handle = A::Session(engine).add_torrent(atp);
    }
    // Call this before Connect, which needs the real listening port. The second wait starts only
    // if the first succeeded, so a failure can take up to twice kWaitMs.
    bool Ready() {
        return WaitUntil([&] { return handle.status().state == lt::torrent_status::seeding; }, kWaitMs) &&
               WaitUntil([&] { return A::Session(engine).listen_port() != 0; }, kWaitMs);
    }
    // Connects and sends a handshake for the torrent, with the extension bit.
    bool Connect(QTcpSocket& sock, const char* peerId = "-ZZ0000-123456789012",
                 const char* from = "127.0.0.1") {
        // One connection per address is the library's rule; a second peer uses another.
        if (!sock.bind(QHostAddress(QString::fromLatin1(from)))) return false;
        sock.connectToHost(QHostAddress("127.0.0.1"), A::Session(engine).listen_port());
        if (!sock.waitForConnected(5000)) return false;
        QByteArray hs;
        // The handshake is 1 length byte, 19 bytes of protocol name, 8 reserved bytes, 20 of info
        // hash and 20 of peer id, 68 in all. peerId must therefore have at least 20 characters;
        // exactly 20 are sent.
        hs.append(char(19)).append("BitTorrent protocol");
        QByteArray reserved(8, '\0');
        reserved[5] = 0x10;  // extension protocol
        hs.append(reserved);
        hs.append(ih.data(), 20);
        hs.append(peerId, 20);
        sock.write(hs);
        // True means only that the bytes went out. Whether the session accepts the handshake shows
        // when the caller reads the answer.
        return sock.waitForBytesWritten(5000);
    }
};

}  // namespace

class SessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingsTakeEffect() {
        CDownloadEngine engine;
        const lt::settings_pack s = A::Session(engine).get_settings();
        using sp = lt::settings_pack;
        QCOMPARE(s.get_str(sp::user_agent), std::string("VexaDL 2.0.15"));
        QCOMPARE(s.get_str(sp::peer_fingerprint), std::string("-LT0F00-"));
        QCOMPARE(s.get_int(sp::stop_tracker_timeout), 10);
        QCOMPARE(s.get_int(sp::urlseed_timeout), 10);
        QCOMPARE(s.get_int(sp::urlseed_wait_retry), 10);
        QVERIFY(s.get_bool(sp::use_dht_as_fallback));
        QCOMPARE(s.get_int(sp::outgoing_port), 0);
        QCOMPARE(s.get_int(sp::num_outgoing_ports), 0);
        QCOMPARE(s.get_str(sp::listen_interfaces), std::string("0.0.0.0:80,[::]:80"));
        QCOMPARE(s.get_int(sp::max_retry_port_bind), 10);
        QVERIFY(s.get_bool(sp::listen_system_port_fallback));
        QCOMPARE(s.get_int(sp::connections_limit), 200);
        QCOMPARE(s.get_int(sp::unchoke_slots_limit), -1);
        QCOMPARE(s.get_int(sp::download_rate_limit), 0);
        QCOMPARE(s.get_int(sp::upload_rate_limit), 0);
        // What a peer can make the session hold is bounded (0 is the kernel's
        // auto-tuning, several MB per socket).
        QCOMPARE(s.get_int(sp::recv_socket_buffer_size), 512 * 1024);
        // No announcement of a piece to a peer that has it already.
        QVERIFY(!s.get_bool(sp::send_redundant_have));
        QVERIFY(s.get_bool(sp::enable_dht));
        QVERIFY(s.get_bool(sp::enable_lsd));
        QVERIFY(s.get_bool(sp::enable_upnp));
        QVERIFY(s.get_bool(sp::enable_natpmp));

        const auto mask = lt::alert_category_t(static_cast<std::uint32_t>(s.get_int(sp::alert_mask)));
        for (auto off : {lt::alert_category::peer_log, lt::alert_category::session_log,
                         lt::alert_category::torrent_log, lt::alert_category::dht,
                         lt::alert_category::dht_log, lt::alert_category::piece_progress,
                         lt::alert_category::block_progress, lt::alert_category::file_progress})
            QVERIFY(!(mask & off));
        for (auto on : {lt::alert_category::error, lt::alert_category::peer,
                        lt::alert_category::port_mapping, lt::alert_category::storage,
                        lt::alert_category::tracker, lt::alert_category::status,
                        lt::alert_category::ip_block, lt::alert_category::performance_warning,
                        lt::alert_category::stats, lt::alert_category::incoming_request})
            QVERIFY(bool(mask & on));
        // None of the alerts that come for every block or piece: with them the
        // queue overflows during a fast download and the library drops alerts.
        for (auto category : {lt::block_finished_alert::static_category,
                              lt::block_downloading_alert::static_category,
                              lt::piece_finished_alert::static_category})
            QVERIFY(!(mask & category));
        QVERIFY(!A::Session(engine).is_paused());
    }

    // The session listens on 80, or on the next port up to 90 that no other
    // program holds, or else on one the system gives.
    void listenPort_data() {
        QTest::addColumn<int>("taken");  // ports from 80 up that another program holds
        QTest::addColumn<int>("port");   // 0: one outside 80..90
        QTest::newRow("80 free: 80") << 0 << 80;
        QTest::newRow("80 taken: 81") << 1 << 81;
        QTest::newRow("80 to 89 taken: 90") << 10 << 90;
        QTest::newRow("80 to 90 taken: a port of the system's") << 11 << 0;
    }
    void listenPort() {
        QFETCH(int, taken);
        QFETCH(int, port);
        // Only the rows that expect a port from 80 to 90 need the right to listen there. The last
        // row expects one outside that range and runs without root too.
        if (port != 0 && !MayListenBelow1024()) QSKIP("listening on ports below 1024 needs root on Linux");
        PortBlocker blocker;
        // The ports must be taken before the engine exists, as its session starts to listen by
        // itself. With taken at 10 the loop blocks 80 to 89 and leaves 90.
        for (int p = 80; p < 80 + taken; ++p) blocker.Block(p);
        CDownloadEngine engine;
        QVERIFY(WaitUntil([&] { return A::Session(engine).listen_port() != 0; }, kWaitMs));
        const int listening = A::Session(engine).listen_port();
        if (port != 0) QCOMPARE(listening, port);
        else QVERIFY2(listening < 80 || listening > 90, qPrintable(QString::number(listening)));
    }

    void extensionsEachOnce() {
        const std::vector<std::string> names = SessionExtensionNames();
        // Comparing whole vectors checks the order as well, and a name listed twice would fail.
        QCOMPARE(names, (std::vector<std::string>{"ut_pex", "ut_metadata", "lt_trackers",
                                                  "smart_ban", "metadata"}));
    }

    void localPeersAreExemptFromRateLimits() {
        CDownloadEngine engine;
        lt::session& ses = A::Session(engine);
        SetSessionRateLimits(ses, 10240000, 5000);
        QCOMPARE(ses.get_settings().get_int(lt::settings_pack::download_rate_limit), 10240000);
        QCOMPARE(ses.get_settings().get_int(lt::settings_pack::upload_rate_limit), 5000);

        const lt::ip_filter filter = ses.get_peer_class_filter();
        // The filter maps an address to a set of peer classes, with bit number id standing for the
        // class of that id. Equality with this one bit means that a local peer is in the local
        // class alone and not in the global one, whose limit would slow it.
        const std::uint32_t local = 1u << static_cast<std::uint32_t>(lt::session::local_peer_class_id);
        for (const char* ip : {"127.0.0.1", "10.1.2.3", "192.168.1.5", "172.16.0.9", "::1"})
            QCOMPARE(filter.access(lt::make_address(ip)), local);
        const std::uint32_t global = 1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
        QCOMPARE(filter.access(lt::make_address("8.8.8.8")), global);
        const lt::peer_class_info localInfo = ses.get_peer_class(lt::session::local_peer_class_id);
        // Zero means unlimited here, so the limits set above did not reach the local class.
        QCOMPARE(localInfo.download_limit, 0);
        QCOMPARE(localInfo.upload_limit, 0);

        // A negative value and a zero are both tried, and each must come back as 0, the library's
        // value for no limit.
        SetSessionRateLimits(ses, -1, 0);  // non-positive: no limit
        QCOMPARE(ses.get_settings().get_int(lt::settings_pack::download_rate_limit), 0);
        QCOMPARE(ses.get_settings().get_int(lt::settings_pack::upload_rate_limit), 0);
    }

    // A raw peer sees the fingerprint in the peer id, and the extension handshake
    // offers the metadata and peer-exchange extensions and the client name.
    void peerSeesIdentityAndExtensions() {
        SeedingSession seed;
        QVERIFY(seed.Ready());
        QTcpSocket sock;
        QVERIFY(seed.Connect(sock));
        const QByteArray reply = ReadExactly(sock, 68);
        QCOMPARE(reply.size(), 68);
        // The info hash starts after 1 + 19 + 8 = 28 bytes and the peer id after 20 more, at 48.
        QCOMPARE(reply.mid(28, 20), QByteArray(seed.ih.data(), 20));
        QVERIFY(reply.mid(48, 8) == "-LT0F00-");

        // Find the extension handshake (message 20, extended id 0) among the first messages.
        for (int i = 0; i < 10; ++i) {
            // Every message starts with its length in four big-endian bytes, which do not count
            // themselves.
            const QByteArray len = ReadExactly(sock, 4);
            QCOMPARE(len.size(), 4);
            const quint32 n = qFromBigEndian<quint32>(len.constData());
            // A length of 1 MiB or more means that the stream is out of step. Failing here avoids
            // waiting for bytes that won't come.
            QVERIFY(n < 1 << 20);
            const QByteArray msg = ReadExactly(sock, n);
            // The size is tested first, so that a keep-alive of length 0 never reaches the
            // indexing. Other messages, such as the bitfield, are read whole and skipped.
            if (n < 2 || msg[0] != char(20) || msg[1] != 0) continue;
            lt::error_code ec;
            // The bencoded part starts after the message number and the extended id. The decoded
            // nodes point into msg, which has to live as long as they are used.
            const lt::bdecode_node root = lt::bdecode(
                lt::span<char const>(msg.constData() + 2, msg.size() - 2), ec);
            QVERIFY(!ec);
            const lt::bdecode_node m = root.dict_find_dict("m");
            QVERIFY(m);
            QVERIFY(m.dict_find_int("ut_metadata"));
            QVERIFY(m.dict_find_int("ut_pex"));
            QCOMPARE(std::string(root.dict_find_string_value("v")), std::string("VexaDL 2.0.15"));
            return;
        }
        QFAIL("no extension handshake");
    }

    // A peer that sends garbage harms nothing: the session drops or ignores it
    // (libtorrent's choice) and goes on serving the other peers.
    void garbageFromAPeerLeavesOthersServed_data() {
        QTest::addColumn<bool>("handshakeFirst");
        QTest::addColumn<QByteArray>("garbage");
        // A handshake starts with the byte 19, so this is wrong from its first byte.
        QTest::newRow("no handshake") << false << QByteArray(200, char(0xA5));
        // The length prefix announces 4,294,967,280 bytes, of which 64 follow.
        QTest::newRow("huge length") << true << QByteArray::fromHex("fffffff0") + QByteArray(64, 'x');
        // Length 5 covers the id 7, a piece message, and the four bytes "abcd". That is too short
        // for the piece index and offset, which take eight. The zeros after it read as 25 empty
        // messages.
        QTest::newRow("bad piece message")
            << true << QByteArray::fromHex("0000000507") + QByteArray("abcd") + QByteArray(100, '\0');
    }
    void garbageFromAPeerLeavesOthersServed() {
        QFETCH(bool, handshakeFirst);
        QFETCH(QByteArray, garbage);
        SeedingSession seed;
        QVERIFY(seed.Ready());
        {
            QTcpSocket bad;
            if (handshakeFirst) {
                QVERIFY(seed.Connect(bad));
                QCOMPARE(ReadExactly(bad, 68).size(), 68);
            } else {
                bad.connectToHost(QHostAddress("127.0.0.1"), A::Session(seed.engine).listen_port());
                QVERIFY(bad.waitForConnected(5000));
            }
            // The result of the write is not checked, since the session may close the connection
            // at any moment.
            bad.write(garbage);
            bad.waitForBytesWritten(5000);
            QElapsedTimer t;
            t.start();
            // Gives the session up to two seconds to react to the garbage. Replies are read and
            // thrown away, and a connection that stays open is no failure.
            while (bad.state() == QAbstractSocket::ConnectedState && t.elapsed() < 2000) {
                bad.waitForReadyRead(200);
                bad.readAll();
            }
            // Still connected or not, the good peer below must be served meanwhile.
            QTcpSocket good;
            QVERIFY(seed.Connect(good, "-ZZ0000-abcdefghijkl", "127.0.0.2"));
            QCOMPARE(ReadExactly(good, 68).mid(48, 8), QByteArray("-LT0F00-"));
        }
        // Both peers are gone by now. The torrent must still be seeding and carry no error that
        // the garbage left behind.
        QCOMPARE(seed.handle.status().state, lt::torrent_status::seeding);
        QVERIFY(!seed.handle.status().errc);
    }
};

QTEST_MAIN(SessionTest)
#include "tst_session.moc"
