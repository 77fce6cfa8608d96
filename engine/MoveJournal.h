#pragma once
// The journal of a move of the download to another folder. It is written before
// the first file goes and removed once every file is in one folder, the settings
// name that folder and the resume records follow it. A program killed in between
// finds it at its next start and brings the files together again
// (FinishCutShortMove) instead of downloading what had already gone, or leaving
// copies behind.
//
// On disk, in the user's data folder: a header line, then one field per line,
// each percent-encoded (a folder may hold any character): the folder the files
// come from, the folder they go to, then for each payload file its name, size
// and modification time when the move began.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ResumeRecord.h"

// A journal is at most this long (five names and two folders: a few hundred bytes).
inline constexpr std::size_t kMaxMoveJournalBytes = 64 * 1024;

struct SMoveJournal {
    struct SFile {
        QString strName;    // the payload file's name, a plain name in the folder
        SFileStamp stamp;   // as it was in the old folder; nSize -1: not there
        bool operator==(const SFile&) const = default;
    };
    QString strFrom;  // folders, each ending with a separator
    QString strTo;
    std::vector<SFile> files;
    bool operator==(const SMoveJournal&) const = default;
};

std::string MakeMoveJournal(const SMoveJournal& journal);

// The journal in `bytes`; nullopt when they are not a whole journal of this form
// (a file name with a separator or a relative folder counts as damage).
std::optional<SMoveJournal> ReadMoveJournal(std::string_view bytes);

// A moved file gets the modification time it had before the move, as a move
// on one disk keeps it, so that the resume record written before still fits.
// Only a regular file (not a link) of the recorded size is touched. True when the time was set.
bool KeepFileTime(const QString& strPath, const SFileStamp& before);

// Brings the journal's files (only those whose names are in listPayloadNames)
// into one folder after a move was cut short, and gives that folder:
//   - a copy in the new folder whose original is still in the old one was not
//     finished (or its original not yet removed): it goes;
//   - no file reached the new folder: the old folder;
//   - otherwise the move is finished: what is left in the old folder follows;
//     when that fails, what went comes back.
// Each file that ends where it began keeps its time (KeepFileTime). nullopt:
// the files could not be brought together and stay as they are.
std::optional<QString> FinishCutShortMove(const SMoveJournal& journal,
                                          const QStringList& listPayloadNames);
