#pragma once
#include <libtorrent/extensions.hpp>
#include <memory>

namespace lt = libtorrent;

// The id libtorrent's ut_metadata gives itself in the extension handshake: a
// peer addresses its ut_metadata messages to us with it.
inline constexpr int kUtMetadataId = 2;

// Counts the ut_metadata messages each peer sends and drops a peer past the bound
// of the metadata extensions, before libtorrent's ut_metadata (registered after
// this) queues answers for it. Adds nothing to the extension handshake.
std::shared_ptr<lt::torrent_plugin> CreateUtMetadataGuardPlugin(lt::torrent_handle const& h,
                                                                lt::client_data_t);
