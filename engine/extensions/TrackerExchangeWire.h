#pragma once
#include <libtorrent/sha1_hash.hpp>
#include <libtorrent/span.hpp>
#include <optional>
#include <string>
#include <vector>

namespace lt = libtorrent;

// The tracker-exchange message ("lt_tex") as older peers speak it: a bencoded
// dictionary whose "added" list holds tracker URLs, sent as an extended message.
inline constexpr char kTexMessageName[] = "lt_tex";
inline constexpr int kTexMessageId = 19;              // our id for it in the extension handshake
inline constexpr int kMaxTexMessageSize = 64 * 1024;  // bytes of body; larger drops the peer
inline constexpr int kMaxTexTrackersPerPeer = 20;     // accepted from one connection
inline constexpr int kMaxTexTrackersPerTorrent = 50;  // accepted for one torrent, all peers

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
