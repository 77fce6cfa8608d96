/*
 * Keeps a text record of a move of files between two folders and, after a move was cut short, uses
 * it to bring the files into one folder again. The record is a header, both folders, a direction
 * and three lines per file: name, size, time. Recovery first deletes half-made copies, told from
 * their originals by the recorded stamps, then finishes the move or takes it back. That order
 * matters: a move refuses a target that exists, so a leftover copy would block it.
 */
#include "engine/MoveJournal.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include "platform/SafeFiles.h"

namespace {

constexpr std::string_view kHeader = "zq3-move 2\n";
constexpr std::string_view kFirstHeader = "zq3-move 1\n";  // no direction: going there
constexpr std::size_t kMaxFiles = 64;
constexpr char kThere[] = "there";
constexpr char kBack[] = "back";
constexpr qint64 kCopyBlockBytes = 1 << 20;

// Percent-encoding turns a line feed inside a name into %0A, so a field stays on one line and '\n'
// can separate the fields.
void AddField(std::string& out, const QByteArray& field) {
    out += field.toPercentEncoding().toStdString();
    out += '\n';
}

// The journal's lines after the header, each decoded; nullopt when a line is
// not whole.
std::optional<std::vector<QByteArray>> Fields(std::string_view body) {
    std::vector<QByteArray> fields;
    while (!body.empty()) {
        const std::size_t nEnd = body.find('\n');
        if (nEnd == std::string_view::npos) return std::nullopt;
        fields.push_back(QByteArray::fromPercentEncoding(
            QByteArray(body.data(), qsizetype(nEnd))));
        body.remove_prefix(nEnd + 1);
    }
    return fields;
}

bool ToInteger(const QByteArray& field, qint64& nValue) {
    bool bOk = false;
    nValue = field.toLongLong(&bOk);
    return bOk;
}

// Names are appended to a folder as they stand, so a separator or ".." would lead out of that
// folder.
bool IsPlainName(const QString& strName) {
    return !strName.isEmpty() && strName != QLatin1String(".") && strName != QLatin1String("..") &&
           !strName.contains(QLatin1Char('/')) && !strName.contains(QLatin1Char('\\')) &&
           !strName.contains(QChar(0));
}

// The closing separator is required because paths are built by plain joining: "/a/" and "x" give
// "/a/x".
bool IsFolder(const QString& strFolder) {
    return QDir::isAbsolutePath(strFolder) &&
           (strFolder.endsWith(QLatin1Char('/')) || strFolder.endsWith(QLatin1Char('\\')));
}

// exists() follows links and is false for a dangling one; isSymLink() makes that count as taken
// too.
bool IsThere(const QString& strPath) {
    const QFileInfo info(strPath);
    return info.exists() || info.isSymLink();
}

bool IsRegular(const QString& strPath) {
    const QFileInfo info(strPath);
    return info.isFile() && !info.isSymLink();
}

// Asks about the parent folders, since the target file does not exist yet. When the volume of `a`
// is unknown the answer is no, which leads to the copying way.
bool OnOneVolume(const QString& a, const QString& b) {
    const QStorageInfo volumeA(QFileInfo(a).absolutePath());
    const QStorageInfo volumeB(QFileInfo(b).absolutePath());
    return volumeA.isValid() && volumeA.rootPath() == volumeB.rootPath();
}

// Copies the file into a new one and puts the copy on the disk; a copy that
// fails goes again.
bool CopyToDisk(const QString& strFrom, const QString& strTo) {
    QFile in(strFrom);
    QFile out(strTo);
    if (!in.open(QIODevice::ReadOnly)) return false;
    // NewOnly fails on an existing file, and this return comes before the remove below, so only a
    // file created here is ever deleted.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    QByteArray block(kCopyBlockBytes, Qt::Uninitialized);
    bool bCopied = true;
    for (;;) {
        const qint64 nRead = in.read(block.data(), block.size());
        if (nRead <= 0) {
            // read() gives 0 at the end of the file and -1 on an error; only the first makes the
            // copy whole.
            bCopied = nRead == 0;
            break;
        }
        if (out.write(block.constData(), nRead) != nRead) {
            bCopied = false;
            break;
        }
    }
    bCopied = out.flush() && bCopied;
    out.close();
    if (bCopied && FlushFileToDisk(strTo)) return true;
    QFile::remove(strTo);
    return false;
}

// Moves the file without replacing anything and gives it the time it had before
// the move. On one volume it is a rename; to another disk a copy that is on the
// disk before the original goes, so that a cut at any point leaves one whole
// file with the original's time (the copy has its own until then).
bool MoveKeepingTime(const QString& strFrom, const QString& strTo, const SFileStamp& before) {
    if (IsThere(strTo)) return false;
    if (OnOneVolume(strFrom, strTo)) {
        if (!QFile::rename(strFrom, strTo)) return false;
    } else {
        if (!CopyToDisk(strFrom, strTo)) return false;
        // If the original cannot go, the copy goes instead, so the file does not stay in both
        // folders.
        if (!QFile::remove(strFrom)) {
            QFile::remove(strTo);
            return false;
        }
    }
    // The result is not looked at: the file has moved even if its time could not be set.
    KeepFileTime(strTo, before);
    return true;
}

}  // namespace

std::string MakeMoveJournal(const SMoveJournal& journal) {
    std::string out(kHeader);
    AddField(out, journal.strFrom.toUtf8());
    AddField(out, journal.strTo.toUtf8());
    AddField(out, journal.bBack ? kBack : kThere);
    for (const SMoveJournal::SFile& f : journal.files) {
        AddField(out, f.strName.toUtf8());
        AddField(out, QByteArray::number(f.stamp.nSize));
        AddField(out, QByteArray::number(f.stamp.nMTimeMs));
    }
    return out;
}

std::optional<SMoveJournal> ReadMoveJournal(std::string_view bytes) {
    if (bytes.size() > kMaxMoveJournalBytes) return std::nullopt;
    const bool bFirstForm = bytes.substr(0, kFirstHeader.size()) == kFirstHeader;
    if (!bFirstForm && bytes.substr(0, kHeader.size()) != kHeader) return std::nullopt;
    // Both headers are 11 bytes long, so this offset fits either form. A header of another length
    // would need its own offset.
    auto fields = Fields(bytes.substr(kHeader.size()));
    if (!fields || fields->size() < 2) return std::nullopt;
    SMoveJournal journal;
    journal.strFrom = QString::fromUtf8((*fields)[0]);
    journal.strTo = QString::fromUtf8((*fields)[1]);
    fields->erase(fields->begin(), fields->begin() + 2);
    if (!bFirstForm) {
        if (fields->empty() || ((*fields)[0] != kThere && (*fields)[0] != kBack)) return std::nullopt;
        journal.bBack = (*fields)[0] == kBack;
        fields->erase(fields->begin());
    }
    // Three fields make one file, so 192 is the most for 64 files. None at all is accepted and
    // gives a journal without files.
    if (fields->size() % 3 != 0 || fields->size() / 3 > kMaxFiles) return std::nullopt;
    if (!IsFolder(journal.strFrom) || !IsFolder(journal.strTo)) return std::nullopt;
    for (std::size_t i = 0; i < fields->size(); i += 3) {
        SMoveJournal::SFile f;
        f.strName = QString::fromUtf8((*fields)[i]);
        // A size of -1 is let through, but KeepFileTime and RemoveUnfinishedCopy both refuse to
        // act on such a stamp.
        if (!IsPlainName(f.strName) || !ToInteger((*fields)[i + 1], f.stamp.nSize) ||
            !ToInteger((*fields)[i + 2], f.stamp.nMTimeMs) || f.stamp.nSize < -1)
            return std::nullopt;
        journal.files.push_back(f);
    }
    return journal;
}

// The size must match the stamp, so a half-written or different file does not get the original's
// time and cannot pass for it later.
bool KeepFileTime(const QString& strPath, const SFileStamp& before) {
    if (before.nSize < 0 || !IsRegular(strPath) || StampOf(strPath).nSize != before.nSize) return false;
    QFile file(strPath);
    return file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) &&
           file.setFileTime(QDateTime::fromMSecsSinceEpoch(before.nMTimeMs, Qt::UTC),
                            QFileDevice::FileModificationTime);
}

// Deletes only while the original is proven whole by its stamp and the copy differs from it. With
// a stamp of 700 bytes at time 1000, a copy of 300 bytes at time 2000 goes; one with the same 700
// and 1000 stays.
bool RemoveUnfinishedCopy(const QString& strCopy, const QString& strOriginal,
                          const SFileStamp& original) {
    return original.nSize >= 0 && IsRegular(strOriginal) && IsRegular(strCopy) &&
           StampOf(strOriginal) == original && StampOf(strCopy) != original && QFile::remove(strCopy);
}

// One payload file found only in the new folder is enough to go on there. If none has arrived, or
// the journal says back, the goal is the old folder. Names outside the payload list do not count.
QString CutShortMoveGoal(const SMoveJournal& journal, const QStringList& listPayloadNames) {
    if (!journal.bBack)
        for (const SMoveJournal::SFile& f : journal.files)
            if (listPayloadNames.contains(f.strName) && IsRegular(journal.strTo + f.strName) &&
                !IsRegular(journal.strFrom + f.strName))
                return journal.strTo;
    return journal.strFrom;
}

// Returns the folder the files were brought to, or nullopt when a pair cannot be told apart, a
// copy cannot be removed or a file cannot come back; the files may then still be in both folders.
// The journal file is not deleted here in any case.
std::optional<QString> FinishCutShortMove(const SMoveJournal& journal,
                                          const QStringList& listPayloadNames,
                                          const QString& strJournalPath) {
    std::vector<SMoveJournal::SFile> files;
    for (const SMoveJournal::SFile& f : journal.files)
        if (listPayloadNames.contains(f.strName)) files.push_back(f);
    const auto from = [&](const SMoveJournal::SFile& f) { return journal.strFrom + f.strName; };
    const auto to = [&](const SMoveJournal::SFile& f) { return journal.strTo + f.strName; };
    const auto there = [&](const SMoveJournal::SFile& f) { return IsRegular(to(f)); };

    // A copy cut short, either way; nothing goes while one pair cannot be told apart.
    struct SCopy {
        QString strCopy, strOriginal;
        SFileStamp original;
    };
    std::vector<SCopy> unfinished;
    for (const SMoveJournal::SFile& f : files) {
        if (!IsRegular(from(f)) || !IsRegular(to(f))) continue;
        const bool bOriginalThere = StampOf(to(f)) == f.stamp;
        // Equal answers mean that both files match the stamp or neither does, so no side is known
        // to be the original. If only the old folder's file matches, the one in the new folder is
        // listed as the copy.
        if (bOriginalThere == (StampOf(from(f)) == f.stamp)) return std::nullopt;
        unfinished.push_back(bOriginalThere ? SCopy{from(f), to(f), f.stamp} : SCopy{to(f), from(f), f.stamp});
    }
    for (const SCopy& c : unfinished)
        if (!RemoveUnfinishedCopy(c.strCopy, c.strOriginal, c.original)) return std::nullopt;

    const auto keepTimesIn = [&](const auto& where) {
        for (const SMoveJournal::SFile& f : files) KeepFileTime(where(f), f.stamp);
    };
    // Asked after the copies are gone, because a file present in both folders does not count as
    // arrived.
    if (CutShortMoveGoal(journal, listPayloadNames) == journal.strTo) {
        bool bFinished = true;
        for (const SMoveJournal::SFile& f : files) {
            // Files already there are passed over, and so are files in neither folder; a missing
            // file does not fail the move.
            if (!there(f) && IsRegular(from(f)) && !MoveKeepingTime(from(f), to(f), f.stamp)) {
                bFinished = false;
                break;
            }
        }
        if (bFinished) {
            keepTimesIn(to);  // moved, perhaps before its time was kept
            return journal.strTo;
        }
        // The new folder cannot take them all. Whatever happens next, no start
        // tries it again.
        if (!strJournalPath.isEmpty()) {
            // Written before the first file goes back. If A has arrived and B cannot, a cut during
            // the return would leave A in the new folder, and without the mark CutShortMoveGoal
            // would choose that folder again.
            SMoveJournal back = journal;
            back.bBack = true;
            ReplaceFileAtomically(strJournalPath, MakeMoveJournal(back));
        }
    }
    // Reached both when the old folder was the goal from the start and when going on has failed.
    // One file that cannot return ends the work with nullopt.
    for (const SMoveJournal::SFile& f : files)
        if (there(f) && !MoveKeepingTime(to(f), from(f), f.stamp)) return std::nullopt;
    keepTimesIn(from);
    return journal.strFrom;
}
