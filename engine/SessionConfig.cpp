#include "engine/SessionConfig.h"

#include "engine/PieceHashDiskIo.h"

#include "engine/extensions/MetadataTransfer.h"
#include "engine/extensions/TrackerExchange.h"
#include "engine/extensions/UtMetadataGuard.h"

#include <libtorrent/alert.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/fingerprint.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include <limits>

namespace {

using TorrentPluginFactory = std::shared_ptr<lt::torrent_plugin> (*)(lt::torrent_handle const&,
                                                                    lt::client_data_t);

// Registers one per-torrent extension with the session at construction.
class TorrentExtension final : public lt::plugin {
public:
    explicit TorrentExtension(TorrentPluginFactory factory) : m_factory(factory) {}
    std::shared_ptr<lt::torrent_plugin> new_torrent(lt::torrent_handle const& h,
                                                    lt::client_data_t userdata) override {
        return m_factory(h, userdata);
    }

private:
    TorrentPluginFactory m_factory;
};

struct ExtensionEntry {
    const char* name;
    TorrentPluginFactory factory;
    // Registered just before the extension, so that it sees the extension's
    // messages first (none: nothing ahead of it).
    TorrentPluginFactory guard = nullptr;
};

// Each extension once. Tracker exchange ("lt_trackers") and the older metadata
// transfer ("metadata") are not part of libtorrent 2.0; engine/extensions has them.
// ut_metadata queues an answer (or a refusal) for every request however many come:
// its guard drops a peer that asks more than anyone needs.
constexpr ExtensionEntry kExtensions[] = {
    {"ut_pex", &lt::create_ut_pex_plugin},
    {"ut_metadata", &lt::create_ut_metadata_plugin, &CreateUtMetadataGuardPlugin},
    {"lt_trackers", &CreateTrackerExchangePlugin},
    {"smart_ban", &lt::create_smart_ban_plugin},
    {"metadata", &CreateMetadataTransferPlugin},
};

}  // namespace

std::string ListenInterfaces(int nPort, const std::string& strInterface) {
    const std::string port = std::to_string(nPort);
    if (strInterface.empty()) return "0.0.0.0:" + port + ",[::]:" + port;
    if (strInterface.find(':') != std::string::npos && strInterface.front() != '[')
        return "[" + strInterface + "]:" + port;
    return strInterface + ":" + port;
}

lt::settings_pack MakeSessionSettings(int nListenPort, const std::string& strListenInterface,
                                      int nUrlSeedWaitRetry) {
    lt::settings_pack pack;
    using sp = lt::settings_pack;
    pack.set_str(sp::peer_fingerprint, lt::generate_fingerprint("LT", 0, 15, 0, 0));
    pack.set_str(sp::user_agent, kUserAgent);
    // On every web-seed request, not only the first of a connection.
    pack.set_bool(sp::always_send_user_agent, true);
    pack.set_int(sp::urlseed_wait_retry, nUrlSeedWaitRetry);
    pack.set_int(sp::outgoing_port, 0);
    pack.set_int(sp::num_outgoing_ports, 0);
    pack.set_int(sp::stop_tracker_timeout, kStopTrackerTimeout);
    pack.set_int(sp::urlseed_timeout, kUrlSeedTimeout);
    pack.set_bool(sp::use_dht_as_fallback, true);

    pack.set_str(sp::listen_interfaces, ListenInterfaces(nListenPort, strListenInterface));
    if (!strListenInterface.empty()) pack.set_str(sp::outgoing_interfaces, strListenInterface);
    pack.set_int(sp::max_retry_port_bind, kListenPortRange);
    pack.set_bool(sp::listen_system_port_fallback, true);

    // libtorrent 2.0 has no separate half-open limit: connection attempts count
    // against connections_limit, so 200 bounds both.
    pack.set_int(sp::connections_limit, kMaxConnections);
    pack.set_int(sp::unchoke_slots_limit, -1);
    // The five payload torrents download side by side (the library's queue lets
    // three at once). 20 players on the simulated internet (bench/simnet, seed 1),
    // median / p95 s and web-seed copies, one torrent after another against five
    // at once (two runs): no NAT, no loss 170.4 / 177.1, 4.80 against 117.9-122.3 /
    // 131.4-136.5, 3.62-3.70; half behind NAT with 1 % loss 194.1 / 201.4, 5.42
    // against 130.3-135.0 / 137.9-145.3, 3.77-3.94. Three at once did as well
    // without NAT (117.1 / 136.6, 3.70) and worse with NAT and loss (143.9 /
    // 158.4, 4.27).
    pack.set_int(sp::active_downloads, kActiveDownloads);
    pack.set_int(sp::download_rate_limit, 0);
    pack.set_int(sp::upload_rate_limit, 0);

    // Peers over TCP only. libtorrent tries uTP first towards every peer that may
    // speak it; over fast links its per-datagram cost and losses at the UDP
    // socket's buffer cut a download from qBittorrent or Transmission seeders to a
    // fifth or less, and towards peers without uTP each attempt first waits for
    // a time-out. Every client accepts TCP.
    pack.set_bool(sp::enable_outgoing_utp, false);
    pack.set_bool(sp::enable_incoming_utp, false);

    // Files are read and written with pread/pwrite, never memory-mapped. With
    // libtorrent 2.0's mapped files every downloaded piece is hashed by reading it
    // back through the mapping, which faults each page in and keeps the whole file
    // in the process's resident memory (2 GB for a 2 GB file); pread costs less
    // CPU and keeps the process at its own few dozen MB. The cutoff is in 16 KiB
    // blocks, so no file is large enough to be mapped. The Windows build keeps the
    // same choice: under Wine (7.2 GB from the local swarm, five torrents side by
    // side, two runs each) it took 44-50 s at a peak working set of 217-221 MB,
    // mapped files 42-48 s at 1.7 GB (the five files' mapped pages, which Windows
    // counts in the working set), and the library's POSIX disk I/O, which does
    // its work on the network thread, 205-213 s.
    // Unmapped files also keep a resume record behind its data on Windows:
    // written with WriteFile, the data is in the system's cache, and the record
    // writer's FlushFileBuffers writes it out; a mapped view's dirty pages would
    // need FlushViewOfFile first, which the library calls only when it closes a
    // file and for one file every 30 s.
    pack.set_int(sp::mmap_file_size_cutoff, std::numeric_limits<int>::max());

    // Each peer's socket keeps at most 512 KiB that the kernel has received and
    // the session has not read. After each read libtorrent also takes whatever
    // the socket holds, and every block of it becomes a disk buffer at once; a
    // socket left to the kernel's auto-tuning holds several MB, so 20 fast
    // seeders took the process to 300-360 MB at its peak. Capped, the same swarm
    // peaks at about 90 MB and downloads no slower (7.2 GB from tracker, web seed
    // and 20 aria2 seeders on a 2-core machine: 28 s against 30-37 s; with 2
    // seeders the same within the machine's noise, peak 50 MB against 130 MB).
    pack.set_int(sp::recv_socket_buffer_size, kRecvSocketBufferBytes);
    // One thread writes and reads the payload, one hashes it (the disk subsystem
    // of PieceHashDiskIo sends every piece's hash there). With two threads taking
    // both kinds of job, one spun on the file's lock in the kernel while the other
    // wrote: 17 % of the program's samples in a 2-core profile of a 7.2 GB
    // download. Split, the same download took 13 % less CPU time (user and system
    // 16.6 s against 19.1 s, mean of six runs each).
    pack.set_int(sp::aio_threads, kDiskThreads);
    pack.set_int(sp::hashing_threads, kHashingThreads);
    // A finished piece is announced only to peers that lack it: with small
    // pieces and many peers, the announcements a peer has no use for are many
    // (50 clients of one swarm on two cores, 32 KiB pieces: system time per
    // client 1.66 s instead of 1.82 s, CPU time 3.49 s instead of 3.63 s).
    pack.set_bool(sp::send_redundant_have, false);

    // The categories named one by one: "all but some" would keep the library's
    // old progress bit (0x80), which a build with its deprecated interface adds
    // to every block, piece and file progress alert. With it, two alerts came for
    // every 16 KiB received, 64,000 a second at 500 MB/s: more than the queue
    // holds between two reads, so the library dropped alerts, tracker replies and
    // completed files among them, and the queue's limit is only twice as high for
    // the finished, flushed and status alerts the engine waits for.
    namespace cat = lt::alert_category;
    const lt::alert_category_t wanted = cat::error | cat::peer | cat::port_mapping | cat::storage |
                                        cat::tracker | cat::connect | cat::status | cat::ip_block |
                                        cat::performance_warning | cat::stats |
                                        cat::incoming_request | cat::upload;
    pack.set_int(sp::alert_mask, wanted);

    pack.set_bool(sp::enable_dht, true);
    pack.set_bool(sp::enable_lsd, true);
    pack.set_bool(sp::enable_upnp, true);
    pack.set_bool(sp::enable_natpmp, true);
    return pack;
}

lt::session_params MakeSessionParams(int nListenPort, const std::string& strListenInterface,
                                     int nUrlSeedWaitRetry) {
    std::vector<std::shared_ptr<lt::plugin>> extensions;
    for (const ExtensionEntry& e : kExtensions) {
        if (e.guard) extensions.push_back(std::make_shared<TorrentExtension>(e.guard));
        extensions.push_back(std::make_shared<TorrentExtension>(e.factory));
    }
    lt::session_params params(MakeSessionSettings(nListenPort, strListenInterface, nUrlSeedWaitRetry),
                              std::move(extensions));
    params.disk_io_constructor = PieceHashDiskIoConstructor();
    return params;
}

std::vector<std::string> SessionExtensionNames() {
    std::vector<std::string> names;
    for (const ExtensionEntry& e : kExtensions) names.emplace_back(e.name);
    return names;
}

void SetSessionRateLimits(lt::session& session, int nDownloadBytesPerSecond,
                          int nUploadBytesPerSecond) {
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::download_rate_limit, std::max(0, nDownloadBytesPerSecond));
    pack.set_int(lt::settings_pack::upload_rate_limit, std::max(0, nUploadBytesPerSecond));
    session.apply_settings(std::move(pack));
}

void ApplyRateLimitsToEveryPeer(lt::session& session) {
    lt::ip_filter filter;
    const std::uint32_t global = 1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
    filter.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), global);
    filter.add_rule(lt::make_address("::"), lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                    global);
    session.set_peer_class_filter(filter);
}
