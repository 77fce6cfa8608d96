/*
 * Turns metainfo bytes into a shared, read-only torrent description, folding both ways the parser
 * can fail, error code and exception, into a null pointer.
 */
#include "engine/Metainfo.h"

#include <libtorrent/torrent_info.hpp>

#include <exception>

std::shared_ptr<const libtorrent::torrent_info> ParseMetainfo(const QByteArray& data) {
    try {
        libtorrent::error_code ec;
        auto pInfo = std::make_shared<libtorrent::torrent_info>(
            libtorrent::span<const char>(data.constData(), data.size()), ec, libtorrent::from_span);
        if (ec || !pInfo->is_valid()) return nullptr;
        return pInfo;
    } catch (const std::exception&) {
        return nullptr;
    }
}
