#pragma once
// A session configured as the program configures it, listening on loopback, that
// seeds small torrents made on the spot, each with an info-hash of its own.
#include <QTemporaryDir>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lt = libtorrent;

struct SeedTorrent {
    lt::torrent_handle handle;
    lt::sha1_hash ih;
};

class CSeedSession {
public:
    // Listening on strInterface (empty: every address, as the program does).
    explicit CSeedSession(const std::string& strInterface = "127.0.0.1");

    lt::session& Session() { return *m_session; }
    // The listen port, once the session listens (0 if it does not within 10 s).
    quint16 Port();

    // A new torrent of nBytes (1 MiB unless said) in 16 KiB pieces with these
    // (tier, URL) trackers in its metainfo, seeding once this returns (an invalid
    // handle if it does not).
    SeedTorrent AddSeed(bool bPrivate, const std::vector<std::pair<int, std::string>>& trackers,
                        int nBytes = 1024 * 1024);

    // A loopback address no peer of this session has used yet.
    QString NextAddress();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<lt::session> m_session;
    int m_nTorrents = 0;
    int m_nAddresses = 0;
};
