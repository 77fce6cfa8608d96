#pragma once
#include <libtorrent/extensions.hpp>
#include <memory>

namespace lt = libtorrent;

// Tracker exchange with peers that speak "lt_tex": tells them the torrent's
// trackers (those of the metainfo, and others once they have answered), and takes
// a bounded number of tracker URLs from them for a public torrent, at a tier after
// the torrent's own trackers: only URLs that name a public host with a clean path
// (IsPublicTrackerUrl), so that a peer cannot send the session to the machine
// itself or its local network.
std::shared_ptr<lt::torrent_plugin> CreateTrackerExchangePlugin(lt::torrent_handle const& h,
                                                                lt::client_data_t);
