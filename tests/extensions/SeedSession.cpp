/*
 * Runs a libtorrent session and gives it torrents whose payload is written to a temporary folder
 * just before. AddSeed goes from file to piece hashes to metainfo to a running torrent, then waits
 * until the session reports it as seeding. The two counters only go up, which keeps folders, file
 * names and peer addresses apart between calls.
 */
#include "SeedSession.h"

#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "engine/SessionConfig.h"

CSeedSession::CSeedSession(const std::string& strInterface)
    : m_session(std::make_unique<lt::session>(MakeSessionParams(0, strInterface, 10))) {}

quint16 CSeedSession::Port() {
    // The session opens its sockets in the background, so the port is polled. Once it is known,
    // later calls return without waiting.
    return QTest::qWaitFor([&] { return m_session->listen_port() != 0; }, 10000)
               ? m_session->listen_port()
               : 0;
}

SeedTorrent CSeedSession::AddSeed(bool bPrivate,
                                  const std::vector<std::pair<int, std::string>>& trackers,
                                  int nBytes) {
    const int n = ++m_nTorrents;
    const std::string folder = m_dir.path().toStdString() + "/t" + std::to_string(n);
    const std::string name = "payload" + std::to_string(n) + ".bin";
    std::filesystem::create_directories(folder);
    {
        // The block closes the stream, so the file is complete on disk before add_files takes its
        // size and set_piece_hashes reads it.
        std::ofstream f(folder + "/" + name, std::ios::binary);
        // The letter comes round again after 26 torrents, but the file name is part of the info
        // dictionary, so the info-hashes still differ.
        f << std::string(std::size_t(nBytes), char('a' + n % 26));
    }
    lt::file_storage fs;
    lt::add_files(fs, folder + "/" + name);
    lt::create_torrent ct(fs, 16 * 1024, lt::create_torrent::v1_only);
    ct.set_priv(bPrivate);
    for (const auto& [tier, url] : trackers) ct.add_tracker(url, tier);
    lt::set_piece_hashes(ct, folder);
    std::vector<char> buf;
    lt::bencode(std::back_inserter(buf), ct.generate());

    lt::add_torrent_params atp;
    atp.ti = std::make_shared<lt::torrent_info>(buf, lt::from_span);
    atp.save_path = folder;
    // Out of the session's queue: every torrent here seeds at once.
    atp.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
    SeedTorrent seed;
    // Read before atp is moved into the session on the next line.
    seed.ih = atp.ti->info_hashes().v1;
    seed.handle = m_session->add_torrent(std::move(atp));
    const auto seeding = [&] { return seed.handle.status().state == lt::torrent_status::seeding; };
    if (!QTest::qWaitFor(seeding, 10000)) seed.handle = lt::torrent_handle();
    return seed;
}

QString CSeedSession::NextAddress() {
    const int n = ++m_nAddresses;
    // Numbers 1, 249 and 250 end in 1.2, 1.250 and 2.1: the last byte stays within 1 to 250, and
    // the third starts at 1, away from the addresses the contact listeners use.
    return QStringLiteral("127.0.%1.%2").arg(1 + n / 250).arg(1 + n % 250);
}
