#pragma once
#include <cstdint>
#include <libtorrent/span.hpp>
#include <vector>

namespace lt = libtorrent;

inline constexpr char kExtendedMessageType = 20;  // the extension protocol's message

// One extended message on the wire: 4-byte big-endian length, the message type,
// the peer's id for the extension, then the body.
inline std::vector<char> ExtendedMessage(int nPeerMessageId, lt::span<char const> body) {
    const std::uint32_t length = std::uint32_t(2 + body.size());
    std::vector<char> msg;
    msg.reserve(4 + length);
    for (int shift : {24, 16, 8, 0}) msg.push_back(char(length >> shift));
    msg.push_back(kExtendedMessageType);
    msg.push_back(char(nPeerMessageId));
    msg.insert(msg.end(), body.begin(), body.end());
    return msg;
}
