#pragma once
#include <cstddef>
#include <libtorrent/sha1_hash.hpp>
#include <libtorrent/span.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lt = libtorrent;

// The tracker-exchange message ("lt_tex") as older peers speak it: a bencoded
// dictionary whose "added" list holds tracker URLs, sent as an extended message.
inline constexpr char kTexMessageName[] = "lt_tex";
inline constexpr int kTexMessageId = 19;              // our id for it in the extension handshake
inline constexpr int kMaxTexMessageSize = 64 * 1024;  // bytes of body; larger drops the peer
inline constexpr std::size_t kMaxTexUrlLength = 512;
inline constexpr int kMaxTexTrackersPerPeer = 20;     // accepted from one connection
inline constexpr int kMaxTexTrackersPerTorrent = 50;  // accepted for one torrent, all peers

// True for an http, https or udp URL with a host, of sane length, printable ASCII
// only (no control characters, spaces or binary), and a valid port if it names one
// (udp must name one).
bool IsExchangeableTrackerUrl(std::string_view url);

// The strings of the "added" list of a message body; entries that are not strings
// are skipped, a dictionary without the list gives an empty list. No value when the
// body is not a bencoded dictionary (or is nested or long beyond reason).
std::optional<std::vector<std::string>> ParseTexMessage(lt::span<char const> body);

// The whole wire message (length prefix, extended-message header, body) carrying
// `urls` as "added", addressed with the peer's id for the extension.
std::vector<char> EncodeTexMessage(int nPeerMessageId, const std::vector<std::string>& urls);

// SHA-1 over the URLs sorted and concatenated: the "tr" value of the extension
// handshake, equal on both sides when both hold the same list.
lt::sha1_hash TrackerListHash(std::vector<std::string> urls);
