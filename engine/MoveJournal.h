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
// come from, the folder they go to, which way the copies under way go ("there",
// or "back" once the new folder could not take them all), then for each payload
// file its name, size and modification time when the move began. A journal of
// the first form (no direction) is read as one going there.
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
    // The files come back from strTo, which could not take them all: they are
    // brought to strFrom, never to strTo.
    bool bBack = false;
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

// Removes strCopy when it is an unfinished copy of the original at strOriginal:
// the original is there as `original` says (its size and time when the move
// began) and the copy is not. A copy cut short may already have its full size
// (the library sizes it first), but never the original's time. True when removed.
bool RemoveUnfinishedCopy(const QString& strCopy, const QString& strOriginal,
                          const SFileStamp& original);

// The folder FinishCutShortMove means to bring the files to: the new one when
// the move goes there and a file is only there, else the old one.
QString CutShortMoveGoal(const SMoveJournal& journal, const QStringList& listPayloadNames);

// Brings the journal's files (only those whose names are in listPayloadNames)
// into one folder after a move was cut short, and gives that folder:
//   - a file in both folders is an original and a copy cut short: the copy
//     goes (RemoveUnfinishedCopy); when it cannot be told which is which,
//     nothing is touched;
//   - going back: every file comes back to the old folder;
//   - going there, no file reached the new folder: the old folder;
//   - otherwise the move is finished: what is left in the old folder follows;
//     when that fails, the journal at strJournalPath (if given) is rewritten
//     as going back, then what went comes back.
// A copy to another disk is on that disk before its original goes. Each file
// that ends where it began, or whose time was not kept yet, gets the time it had
// (KeepFileTime). nullopt: the files could not be brought together and stay as
// they are.
std::optional<QString> FinishCutShortMove(const SMoveJournal& journal,
                                          const QStringList& listPayloadNames,
                                          const QString& strJournalPath = QString());
