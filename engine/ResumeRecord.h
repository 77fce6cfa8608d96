#pragma once
// One payload torrent's resume record: which of its pieces (and blocks of
// unfinished pieces) are on the disk, for which folder, and the size and
// modification time its files had when the record was written. With it a
// restart in the same folder continues without reading the data again.
//
// On disk: the header line, the SHA-256 of the body, and the body: the library's
// resume data (only the info-hash, the folder and the pieces) with the file
// stamps added. A record is read back as a stranger's input: bounded before
// parsing, parsed with bounds, and taken only when it is whole and fits the
// torrent and the files as they are now.
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lt = libtorrent;

// A record is at most this long (a whole payload's records are a few KiB).
inline constexpr std::size_t kMaxResumeRecordBytes = 1 << 20;
// How much later than the last sign of life of the program that wrote the
// record its own writes may have reached the files (see ResumeRecordFits).
inline constexpr qint64 kWritingSlackMs = 5000;

// A file as the record saw it.
struct SFileStamp {
    qint64 nSize = -1;    // -1: there was no file
    qint64 nMTimeMs = 0;  // modification time, ms since the epoch
    bool operator==(const SFileStamp&) const = default;
};

// The file at strPath as it is now (nSize -1: nothing there).
SFileStamp StampOf(const QString& strPath);

struct SResumeRecord {
    lt::add_torrent_params params;  // as the library reads resume data
    std::vector<SFileStamp> files;  // one per file of the torrent
    qint64 nWrittenMs = 0;          // when the record was written
};

// The record's bytes for the library's resume data `resume` (of which only the
// info-hash, the folder and the pieces are kept), with the files' stamps.
std::string MakeResumeRecord(const lt::add_torrent_params& resume,
                             const std::vector<SFileStamp>& files, qint64 nWrittenMs);

// The record in `bytes`; nullopt when they are not a whole, undamaged record of
// this form within the bounds.
std::optional<SResumeRecord> ReadResumeRecord(std::string_view bytes);

// Whether the record may stand for the torrent `ti` in the folder strSavePath
// (as the library is given it) whose files are now as `now` says: the same
// torrent and folder, pieces within the torrent, and each file as the record
// left it. Without nWritingMs the files have not been written since the record
// (it was written while the torrent was at rest): the same size and time. With
// it, the program that wrote the record may have gone on writing until then
// (it was killed): the same size (or a file that was not there yet, at its full
// size), and a time from the record's up to nWritingMs + kWritingSlackMs. A
// change made after that is found; one made while the program ran is not. A
// file exactly as the record left it fits either way (after a power cut the
// marker's time on the disk can be older than the files'). A record that
// counts any piece while a file is missing never fits.
bool ResumeRecordFits(const SResumeRecord& record, const lt::torrent_info& ti,
                      const std::string& strSavePath, const std::vector<SFileStamp>& now,
                      std::optional<qint64> nWritingMs);

// Takes into params only what the record says of the pieces; everything else
// (flags, trackers, web seeds, peers, file names, limits) stays the program's.
void TakePiecesFrom(const SResumeRecord& record, lt::add_torrent_params& params);
