// Fuzz target: loading one embedded metainfo file, and reading what the engine
// reads of it.
#include <libtorrent/torrent_info.hpp>

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "engine/Metainfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pInfo = ParseMetainfo(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!pInfo) return 0;
    // What the payload set and the installer check use.
    if (pInfo->total_size() < 0 || pInfo->num_pieces() < 0) std::abort();
    (void)pInfo->name();
    for (lt::piece_index_t i(0); i < pInfo->end_piece(); ++i) (void)pInfo->piece_size(i);
    (void)pInfo->info_section();
    return 0;
}
