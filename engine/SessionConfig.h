#pragma once
#include <libtorrent/session_params.hpp>
#include <string>
#include <vector>

namespace libtorrent { class session; }
namespace lt = libtorrent;

// Identity, limits and services of the one BitTorrent session.
inline constexpr char kUserAgent[] = "VexaDL 2.0.15";
inline constexpr int kMaxConnections = 200;
// Payload torrents downloading at once (all five).
inline constexpr int kActiveDownloads = 5;
inline constexpr int kStopTrackerTimeout = 10;  // seconds
inline constexpr int kUrlSeedTimeout = 10;      // seconds
inline constexpr int kListenPortRange = 10;     // ports tried after the first one
inline constexpr int kRecvSocketBufferBytes = 512 * 1024;  // per peer socket
inline constexpr int kDiskThreads = 1;                     // payload reads and writes
inline constexpr int kHashingThreads = 1;                  // piece hashes

// The listen_interfaces text for one port on strInterface (empty: every IPv4 and
// IPv6 address); port 0 lets the system choose.
std::string ListenInterfaces(int nPort, const std::string& strInterface);

// The settings of the session: listen from nListenPort upwards (ten more tried,
// then a system-chosen port) on strListenInterface (empty: all interfaces, IPv4
// and IPv6; an address: outgoing connections leave from it too), the identity
// above, 200 connections, unlimited unchoke slots, no rate limits, peers over TCP
// only (no uTP), a bounded receive buffer per peer socket, one disk thread and
// one hashing thread,
// finished pieces announced only to peers that lack them,
// files read and written without memory mapping, DHT, local peer
// discovery, UPnP and NAT-PMP on, alerts without the log, progress and DHT
// categories. The session's parameters add the extensions and the disk
// subsystem that hashes pieces on the hashing thread.
lt::settings_pack MakeSessionSettings(int nListenPort, const std::string& strListenInterface,
                                      int nUrlSeedWaitRetry);

// The settings plus the session's extensions, ready for the session's constructor.
lt::session_params MakeSessionParams(int nListenPort, const std::string& strListenInterface,
                                     int nUrlSeedWaitRetry);

// Names of the extensions MakeSessionParams registers, in registration order.
std::vector<std::string> SessionExtensionNames();

// Session-wide rate limits in bytes per second; zero or less means no limit.
void SetSessionRateLimits(lt::session& session, int nDownloadBytesPerSecond,
                          int nUploadBytesPerSecond);

// The session-wide rate limits for every peer: libtorrent exempts peers on local
// networks (loopback included) unless the filter puts them in the global class.
void ApplyRateLimitsToEveryPeer(lt::session& session);
