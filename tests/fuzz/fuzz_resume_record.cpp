// Fuzz target: reading a resume record from the user's data folder, which may
// be damaged or not the program's own, and deciding whether it fits a torrent.
// Inputs starting with 'b' are taken as a record's body and sealed here (header
// and digest), so that the parsing behind the digest is reached too.
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QByteArray>
#include <QCryptographicHash>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "engine/ResumeRecord.h"

namespace {

std::shared_ptr<const lt::torrent_info> g_ti;

// A single-file torrent of 40 pieces of 32 KiB, the last one short.
std::shared_ptr<const lt::torrent_info> MakeTorrent() {
    lt::file_storage fs;
    fs.add_file("ZQ3_Full_Setup-1.bin", 40 * 32768 - 1000);
    lt::create_torrent ct(fs, 32768, lt::create_torrent::v1_only);
    for (lt::piece_index_t i(0); i < fs.end_piece(); ++i)
        ct.set_hash(i, lt::sha1_hash("01234567890123456789"));
    std::vector<char> buf;
    lt::bencode(std::back_inserter(buf), ct.generate());
    return std::make_shared<lt::torrent_info>(buf, lt::from_span);
}

std::string Sealed(const std::string& body) {
    const std::string made = MakeResumeRecord({}, {}, 0);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256);
    return made.substr(0, made.find('\n') + 1) + digest.toStdString() + body;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_ti = MakeTorrent();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!bytes.empty() && bytes[0] == 'b') bytes = Sealed(bytes.substr(1));
    std::optional<SResumeRecord> record = ReadResumeRecord(bytes);
    if (!record) return 0;
    // The rest of the decision as if the record were this torrent's.
    SResumeRecord& r = *record;
    r.params.info_hashes = g_ti->info_hashes();
    if (!ResumeRecordFits(r, *g_ti, r.params.save_path, r.files, std::nullopt)) return 0;
    // What fits stays within the torrent.
    lt::add_torrent_params params;
    TakePiecesFrom(r, params);
    if (params.have_pieces.size() > g_ti->num_pieces()) std::abort();
    for (const auto& [piece, blocks] : params.unfinished_pieces)
        if (piece < lt::piece_index_t(0) || piece >= g_ti->end_piece()) std::abort();
    return 0;
}
