#pragma once
// What both extensions do with a peer connection.
#include <cstdint>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/peer_connection_handle.hpp>

namespace lt = libtorrent;

// Messages one connection may send through either metadata extension. The info
// dictionary comes in at most 256 parts (LT_metadata) or 16 KiB pieces
// (ut_metadata, 192 for the largest metadata the library takes): a peer fetching
// it all twice stays within this; a peer past it is flooding and is dropped.
inline constexpr int kMaxMetadataMessagesPerPeer = 512;

// The id the peer's extension handshake gives the named extension: 1..255, or 0
// when it does not name it (or names it with a value no message can carry).
inline int PeerMessageId(lt::bdecode_node const& handshake, const char* name) {
    const lt::bdecode_node m = handshake.dict_find_dict("m");
    const std::int64_t id = m ? m.dict_find_int_value(name, 0) : 0;
    return (id >= 1 && id <= 255) ? int(id) : 0;
}

// Closes the connection of a peer that broke the protocol.
inline void DropPeer(lt::peer_connection_handle& pc, lt::errors::error_code_enum e) {
    pc.disconnect(e, lt::operation_t::bittorrent, lt::peer_connection_interface::peer_error);
}
