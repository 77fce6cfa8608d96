#pragma once
#include <QByteArray>
#include <memory>

namespace libtorrent { class torrent_info; }

// Parses one embedded metainfo file. Null for bytes that are not a metainfo
// file the library can use (malformed, cut short, no info dictionary); nothing is
// thrown.
std::shared_ptr<const libtorrent::torrent_info> ParseMetainfo(const QByteArray& data);
