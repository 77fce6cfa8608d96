#pragma once
#include <libtorrent/extensions.hpp>
#include <memory>

namespace lt = libtorrent;

// The older metadata transfer ("LT_metadata") for peers that still speak it:
// announced in the extension handshake, answers requests for slices of the info
// dictionary of a torrent whose metadata is here, asks for nothing itself. A peer
// that asks more often than anyone needs, or faster than it reads, is dropped.
std::shared_ptr<lt::torrent_plugin> CreateMetadataTransferPlugin(lt::torrent_handle const& h,
                                                                 lt::client_data_t);
