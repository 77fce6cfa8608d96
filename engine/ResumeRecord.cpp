/*
 * Turns what is known of a torrent's pieces into bytes that show their own damage, and later
 * judges whether that knowledge still holds. On the way out, StampOf supplies the files' stamps
 * and MakeResumeRecord packs them with the pieces behind a header and digest. On the way back,
 * ReadResumeRecord looks at the bytes alone, ResumeRecordFits sets the result against the torrent
 * and fresh stamps, and TakePiecesFrom hands the pieces over. Each step relies on the one before
 * it, and nothing is remembered between calls.
 */
#include "engine/ResumeRecord.h"

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <iterator>

namespace {

// Compared whole when a record is read, so changing any character here makes the records already
// written unreadable.
constexpr std::string_view kHeader = "zq3-resume 1\n";
constexpr std::size_t kDigestBytes = 32;  // SHA-256
// The body's bounds: the library's resume data is a flat dictionary with one
// list of small dictionaries (the unfinished pieces).
constexpr int kMaxDepth = 8;
constexpr int kMaxTokens = 200000;
constexpr int kMaxPieces = 1 << 20;
constexpr int kBlockBytes = 16 * 1024;

// These keys share one dictionary with the library's own, and the writer and the reader both go
// through them.
constexpr char kFilesKey[] = "zq3-files";
constexpr char kWrittenKey[] = "zq3-written";

QByteArray Digest(std::string_view body) {
    return QCryptographicHash::hash(QByteArrayView(body.data(), qsizetype(body.size())),
                                    QCryptographicHash::Sha256);
}

// Compares one file's two stamps, from the strictest rule to the loosest. nFullSize is the file's
// size in the torrent, needed only for a file the record did not see.
bool StampFits(const SFileStamp& then, const SFileStamp& now, qint64 nFullSize, qint64 nWrittenMs,
               std::optional<qint64> nWritingMs) {
    // Files just as the record left them fit, whatever a marker says: after a
    // power cut the marker's time on the disk can be older than the files'.
    if (then == now) return true;
    if (!nWritingMs) return false;
    const qint64 nLatest = *nWritingMs + kWritingSlackMs;
    // A file that is gone now fits only if the record saw none either; the size and time rules
    // below need a file.
    if (now.nSize < 0) return then.nSize < 0;
    // The bound itself still passes: with a marker at 100000 ms, a file changed at 105000 fits and
    // one changed at 105001 does not.
    if (now.nMTimeMs > nLatest) return false;
    // A file the program made after the record: the library makes it at its full size.
    if (then.nSize < 0) return now.nSize == nFullSize && now.nMTimeMs >= nWrittenMs;
    // The time may have moved forward but not back, and a file that grew or shrank is refused.
    return now.nSize == then.nSize && now.nMTimeMs >= then.nMTimeMs;
}

// Keeps piece and block numbers from reaching past the torrent. A shorter have_pieces is accepted,
// a longer one is not.
bool PiecesWithin(const lt::add_torrent_params& params, const lt::torrent_info& ti) {
    if (params.have_pieces.size() > ti.num_pieces()) return false;
    for (const auto& [piece, blocks] : params.unfinished_pieces) {
        if (piece < lt::piece_index_t(0) || piece >= ti.end_piece()) return false;
        // Rounded up, as a last block may be short: a piece of 40000 bytes has 3 blocks, so bits 0
        // to 2 may be set and a set bit 3 refuses the record. Unset bits past the end do no harm.
        const int nBlocks = (ti.piece_size(piece) + kBlockBytes - 1) / kBlockBytes;
        for (int i = nBlocks; i < blocks.size(); ++i)
            if (blocks.get_bit(i)) return false;
    }
    return true;
}

}  // namespace

SFileStamp StampOf(const QString& strPath) {
    const QFileInfo info(strPath);
    if (!info.exists()) return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

std::string MakeResumeRecord(const lt::add_torrent_params& resume,
                             const std::vector<SFileStamp>& files, qint64 nWrittenMs) {
    // Copying the wanted fields into fresh params, rather than clearing the unwanted ones, keeps
    // out whatever else the library's resume data carries.
    lt::add_torrent_params kept;
    kept.info_hashes = resume.info_hashes;
    kept.save_path = resume.save_path;
    kept.have_pieces = resume.have_pieces;
    kept.unfinished_pieces = resume.unfinished_pieces;
    lt::entry body = lt::write_resume_data(kept);
    // The list is made even when there are no files, since ReadResumeRecord refuses a body without
    // it.
    lt::entry::list_type& stamps = body[kFilesKey].list();
    for (const SFileStamp& f : files)
        stamps.emplace_back(lt::entry::list_type{lt::entry(f.nSize), lt::entry(f.nMTimeMs)});
    body[kWrittenKey] = nWrittenMs;

    std::string strBody;
    lt::bencode(std::back_inserter(strBody), body);
    // Taken over the finished bytes of the body; the header is not covered, as the reader compares
    // it literally.
    const QByteArray digest = Digest(strBody);
    std::string record(kHeader);
    record.append(digest.constData(), std::size_t(digest.size()));
    record += strBody;
    return record;
}

std::optional<SResumeRecord> ReadResumeRecord(std::string_view bytes) {
    // The lower bound has to come before the substr calls below: the header is 13 bytes and the
    // digest 32, so anything under 45 bytes cannot be a record.
    if (bytes.size() > kMaxResumeRecordBytes || bytes.size() < kHeader.size() + kDigestBytes ||
        bytes.substr(0, kHeader.size()) != kHeader)
        return std::nullopt;
    const std::string_view digest = bytes.substr(kHeader.size(), kDigestBytes);
    const std::string_view body = bytes.substr(kHeader.size() + kDigestBytes);
    // Checked before parsing, so a record cut short or altered on the disk does not reach the
    // decoder.
    if (Digest(body) != QByteArray::fromRawData(digest.data(), qsizetype(digest.size())))
        return std::nullopt;

    lt::error_code ec;
    int nErrorPos = 0;
    const lt::bdecode_node node = lt::bdecode({body.data(), std::ptrdiff_t(body.size())}, ec,
                                              &nErrorPos, kMaxDepth, kMaxTokens);
    // A record never carries metainfo; the program has its own.
    if (ec || node.type() != lt::bdecode_node::dict_t || node.dict_find("info"))
        return std::nullopt;

    SResumeRecord record;
    const lt::bdecode_node stamps = node.dict_find_list(kFilesKey);
    if (!stamps) return std::nullopt;
    for (int i = 0; i < stamps.list_size(); ++i) {
        const lt::bdecode_node f = stamps.list_at(i);
        // Each stamp must be exactly a pair of integers, size then time; one bad pair discards the
        // whole record, as files are matched by position.
        if (f.type() != lt::bdecode_node::list_t || f.list_size() != 2 ||
            f.list_at(0).type() != lt::bdecode_node::int_t ||
            f.list_at(1).type() != lt::bdecode_node::int_t)
            return std::nullopt;
        record.files.push_back({f.list_int_value_at(0), f.list_int_value_at(1)});
    }
    // A missing or non-integer time comes back as -1 and is refused like a negative one.
    record.nWrittenMs = node.dict_find_int_value(kWrittenKey, -1);
    if (record.nWrittenMs < 0) return std::nullopt;
    record.params = lt::read_resume_data(node, ec, kMaxPieces);
    if (ec) return std::nullopt;
    return record;
}

bool ResumeRecordFits(const SResumeRecord& record, const lt::torrent_info& ti,
                      const std::string& strSavePath, const std::vector<SFileStamp>& now,
                      std::optional<qint64> nWritingMs) {
    // The folder is compared as plain text after this, so the same folder spelled with and without
    // a trailing separator does not match.
    if (!ti.info_hashes().has_v1() || record.params.info_hashes.v1 != ti.info_hashes().v1)
        return false;
    if (record.params.save_path != strSavePath || !PiecesWithin(record.params, ti)) return false;
    const lt::file_storage& fs = ti.files();
    // Both lists are indexed by the torrent's file number in the loop below, so their lengths must
    // agree with it first.
    if (record.files.size() != std::size_t(fs.num_files()) || now.size() != record.files.size())
        return false;
    // Pieces of a file that is not there are not on the disk, whatever the library said.
    const bool bCountsPieces = !record.params.have_pieces.none_set() || !record.params.unfinished_pieces.empty();
    // One unfit file refuses the whole record. With two files, one of them missing then and now, a
    // single counted piece is enough to refuse it, even if that piece lies in the other file.
    for (const lt::file_index_t i : fs.file_range()) {
        const auto n = std::size_t(static_cast<int>(i));
        if (!StampFits(record.files[n], now[n], fs.file_size(i), record.nWrittenMs, nWritingMs) ||
            (now[n].nSize < 0 && bCountsPieces))
            return false;
    }
    return true;
}

// Replaces the pieces in params rather than merging them, and checks nothing itself: the ranges
// are checked in ResumeRecordFits, which has to come first.
void TakePiecesFrom(const SResumeRecord& record, lt::add_torrent_params& params) {
    params.have_pieces = record.params.have_pieces;
    params.unfinished_pieces = record.params.unfinished_pieces;
}
