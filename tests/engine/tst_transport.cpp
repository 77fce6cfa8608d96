// How the configured session moves data: a peer that prefers uTP (libtorrent on
// its defaults, as qBittorrent is) is spoken to over TCP whichever side opens the
// connection, downloaded files are written and hashed without being mapped into
// the process, and a piece that does not match its hash is refused and fetched
// again from another peer.
#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <psapi.h>
#endif

#include <libtorrent/alert_types.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <fstream>

#include "engine/SessionConfig.h"
#include "tests/engine/LoopbackWaits.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr int kPieceSize = 16 * 1024;
constexpr int kPieces = 96;
constexpr int kPayloadSize = kPieces * kPieceSize;  // 1.5 MiB
constexpr int kSeedPort = 6931;
constexpr int kSessionPort = 6932;
constexpr int kSecondSeedPort = 6933;
constexpr int kWrongPiece = 17;

// The payload's bytes.
std::string PayloadBytes() {
    std::string data(kPayloadSize, '\0');
    for (int i = 0; i < kPayloadSize; ++i) data[i] = char((unsigned(i) * 7919u) >> 5);
    return data;
}

// What a seed's copy of the payload holds when it is checked.
enum class Copy {
    Whole,
    FirstHalf,  // only the first half of the pieces right
};

// A payload file and its metainfo, and a seeding session on libtorrent's own
// defaults (uTP on, tried first), by default on 127.0.0.2.
struct Seed {
    QTemporaryDir dir;
    std::shared_ptr<const lt::torrent_info> ti;
    std::unique_ptr<lt::session> ses;
    lt::torrent_handle handle;

    explicit Seed(Copy copy = Copy::Whole, const std::string& strAddress = "127.0.0.2", int nPort = kSeedPort) {
        const std::string path = (dir.path() + "/payload.bin").toStdString();
        std::string data = PayloadBytes();
        std::ofstream(path, std::ios::binary) << data;
        lt::file_storage fs;
        lt::add_files(fs, path);
        lt::create_torrent ct(fs, kPieceSize, lt::create_torrent::v1_only);
        lt::set_piece_hashes(ct, dir.path().toStdString());
        std::vector<char> buf;
        lt::bencode(std::back_inserter(buf), ct.generate());
        ti = std::make_shared<lt::torrent_info>(buf, lt::from_span);
        if (copy == Copy::FirstHalf) {
            std::fill(data.begin() + kPayloadSize / 2, data.end(), '\0');
            std::ofstream(path, std::ios::binary) << data;
        }

        lt::settings_pack pack;
        pack.set_str(lt::settings_pack::listen_interfaces, strAddress + ":" + std::to_string(nPort));
        for (auto off : {lt::settings_pack::enable_dht, lt::settings_pack::enable_lsd,
                         lt::settings_pack::enable_upnp, lt::settings_pack::enable_natpmp})
            pack.set_bool(off, false);
        ses = std::make_unique<lt::session>(pack);
        lt::add_torrent_params atp;
        atp.ti = std::make_shared<lt::torrent_info>(*ti);
        atp.save_path = dir.path().toStdString();
        handle = ses->add_torrent(atp);
    }
    // Overwrites one piece of the file on disk once the seed has checked it: the
    // seed goes on serving it as it is read.
    void DamagePiece(int nPiece) {
        std::fstream f((dir.path() + "/payload.bin").toStdString(), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(std::streamoff(nPiece) * kPieceSize);
        f << std::string(kPieceSize, '\0');
    }
    bool Ready() {
        return WaitUntil([&] { return handle.status().state == lt::torrent_status::seeding; }, kWaitMs);
    }
    // The check found exactly the first half of the pieces.
    bool HalfReady() {
        return WaitUntil([&] {
            const lt::torrent_status st = handle.status();
            return st.state == lt::torrent_status::downloading && st.num_pieces == kPieces / 2;
        }, kWaitMs);
    }
};

// The program's session (MakeSessionParams) on 127.0.0.1, downloading the seed's torrent.
struct Downloader {
    QTemporaryDir dir;
    std::unique_ptr<lt::session> ses;
    lt::torrent_handle handle;
    // Every peer connection the session reported while downloading.
    std::vector<std::pair<lt::peer_connect_alert::direction_t, lt::socket_type_t>> connections;

    explicit Downloader(const Seed& seed) {
        ses = std::make_unique<lt::session>(MakeSessionParams(kSessionPort, "127.0.0.1", 10));
        lt::add_torrent_params atp;
        atp.ti = std::make_shared<lt::torrent_info>(*seed.ti);
        atp.save_path = dir.path().toStdString();
        handle = ses->add_torrent(atp);
    }
    QString FilePath() const { return dir.path() + "/payload.bin"; }
    // Waits for the download to finish, noting each connection on the way.
    bool Finish() {
        return WaitUntil([&] {
            std::vector<lt::alert*> alerts;
            ses->pop_alerts(&alerts);
            for (lt::alert* a : alerts)
                if (auto* c = lt::alert_cast<lt::peer_connect_alert>(a))
                    connections.emplace_back(c->direction, c->socket_type);
            return handle.status().is_seeding;
        }, kWaitMs);
    }
};

#ifdef _WIN32
// The files mapped into this process, as Windows names them.
QStringList MappedFiles() {
    QStringList files;
    MEMORY_BASIC_INFORMATION info{};
    for (const char* p = nullptr; VirtualQuery(p, &info, sizeof info) == sizeof info;
         p = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
        if (info.State != MEM_COMMIT || info.Type != MEM_MAPPED) continue;
        wchar_t name[4 * MAX_PATH];
        const DWORD n = GetMappedFileNameW(GetCurrentProcess(), info.BaseAddress, name, std::size(name));
        if (n > 0) files << QString::fromWCharArray(name, static_cast<qsizetype>(n));
    }
    return files;
}
#endif

}  // namespace

class TransportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tcpOnlyWhoeverConnects_data() {
        QTest::addColumn<bool>("seedConnects");
        QTest::newRow("the session connects to the seed") << false;
        QTest::newRow("the seed connects to the session") << true;
    }
    void tcpOnlyWhoeverConnects() {
        QFETCH(bool, seedConnects);
        Seed seed;
        QVERIFY(seed.Ready());
        Downloader dl(seed);
        QVERIFY(WaitUntil([&] { return dl.ses->listen_port() == kSessionPort; }, kWaitMs));
        if (seedConnects)
            seed.handle.connect_peer({lt::make_address("127.0.0.1"), kSessionPort});
        else
            dl.handle.connect_peer({lt::make_address("127.0.0.2"), kSeedPort});
        QVERIFY(dl.Finish());
        const auto expected = seedConnects ? lt::peer_connect_alert::direction_t::in
                                           : lt::peer_connect_alert::direction_t::out;
        QVERIFY(std::count(dl.connections.begin(), dl.connections.end(),
                           std::make_pair(expected, lt::socket_type_t::tcp)) > 0);
        for (const auto& c : dl.connections)
            QVERIFY2(c.second == lt::socket_type_t::tcp, "a peer connection did not run over TCP");
    }

    // The file being downloaded is never mapped into the process, neither to write
    // pieces nor to read them back for hashing. The seed has only half of the
    // pieces, so the download stays open at 50 % with its file in use.
    void filesAreNotMapped() {
        Seed seed(Copy::FirstHalf);
        QVERIFY(seed.HalfReady());
        Downloader dl(seed);
        dl.handle.connect_peer({lt::make_address("127.0.0.2"), kSeedPort});
        QVERIFY(WaitUntil([&] { return dl.handle.status().num_pieces == kPieces / 2; }, kWaitMs));
#ifdef _WIN32
        const QStringList mapped = MappedFiles();
        QVERIFY(!mapped.isEmpty());  // the system's own tables at least: the probe works
        const QString name = QDir(dl.dir.path()).dirName() + QStringLiteral("\\payload.bin");
        for (const QString& file : mapped)
            QVERIFY2(!file.endsWith(name, Qt::CaseInsensitive), "the file being downloaded is mapped");
#else
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY2(!maps.readAll().contains(QFile::encodeName(dl.FilePath())),
                 "the file being downloaded is mapped");
#endif
    }

    // A peer that sends a wrong piece gets it refused: the piece fails its hash,
    // is not counted as had (the peer, which sent all of it, is banned), and the
    // download ends with the right bytes from another peer.
    void wrongPieceIsRefusedAndFetchedAgain() {
        Seed bad;
        QVERIFY(bad.Ready());
        bad.DamagePiece(kWrongPiece);
        Downloader dl(bad);
        dl.handle.connect_peer({lt::make_address("127.0.0.2"), kSeedPort});
        bool bFailed = false;
        QVERIFY(WaitUntil([&] {
            std::vector<lt::alert*> alerts;
            dl.ses->pop_alerts(&alerts);
            for (lt::alert* a : alerts)
                if (auto* h = lt::alert_cast<lt::hash_failed_alert>(a))
                    bFailed = bFailed || h->piece_index == lt::piece_index_t(kWrongPiece);
            return bFailed;
        }, kWaitMs));
        QVERIFY(!dl.handle.have_piece(lt::piece_index_t(kWrongPiece)));

        Seed good(Copy::Whole, "127.0.0.3", kSecondSeedPort);
        QVERIFY(good.Ready());
        dl.handle.connect_peer({lt::make_address("127.0.0.3"), kSecondSeedPort});
        QVERIFY(dl.Finish());
        dl.handle.flush_cache();
        const QByteArray expected = QByteArray::fromStdString(PayloadBytes());
        QVERIFY(WaitUntil([&] {
            QFile file(dl.FilePath());
            return file.open(QIODevice::ReadOnly) && file.readAll() == expected;
        }, kWaitMs));
    }
};

QTEST_MAIN(TransportTest)
#include "tst_transport.moc"
