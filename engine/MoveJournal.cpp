#include "engine/MoveJournal.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/SafeFiles.h"

namespace {

constexpr std::string_view kHeader = "zq3-move 1\n";
constexpr std::size_t kMaxFiles = 64;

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

bool IsPlainName(const QString& strName) {
    return !strName.isEmpty() && strName != QLatin1String(".") && strName != QLatin1String("..") &&
           !strName.contains(QLatin1Char('/')) && !strName.contains(QLatin1Char('\\')) &&
           !strName.contains(QChar(0));
}

bool IsFolder(const QString& strFolder) {
    return QDir::isAbsolutePath(strFolder) &&
           (strFolder.endsWith(QLatin1Char('/')) || strFolder.endsWith(QLatin1Char('\\')));
}

bool IsThere(const QString& strPath) {
    const QFileInfo info(strPath);
    return info.exists() || info.isSymLink();
}

bool IsRegular(const QString& strPath) {
    const QFileInfo info(strPath);
    return info.isFile() && !info.isSymLink();
}

// Moves the file (a rename, or a copy and a removal across disks) without
// replacing anything, keeping its time, and flushes it to the disk.
bool MoveKeepingTime(const QString& strFrom, const QString& strTo, const SFileStamp& before) {
    if (IsThere(strTo) || !QFile::rename(strFrom, strTo)) return false;
    KeepFileTime(strTo, before);
    FlushFileToDisk(strTo);
    return true;
}

}  // namespace

std::string MakeMoveJournal(const SMoveJournal& journal) {
    std::string out(kHeader);
    AddField(out, journal.strFrom.toUtf8());
    AddField(out, journal.strTo.toUtf8());
    for (const SMoveJournal::SFile& f : journal.files) {
        AddField(out, f.strName.toUtf8());
        AddField(out, QByteArray::number(f.stamp.nSize));
        AddField(out, QByteArray::number(f.stamp.nMTimeMs));
    }
    return out;
}

std::optional<SMoveJournal> ReadMoveJournal(std::string_view bytes) {
    if (bytes.size() > kMaxMoveJournalBytes || bytes.substr(0, kHeader.size()) != kHeader)
        return std::nullopt;
    const auto fields = Fields(bytes.substr(kHeader.size()));
    if (!fields || fields->size() < 2 || (fields->size() - 2) % 3 != 0 ||
        (fields->size() - 2) / 3 > kMaxFiles)
        return std::nullopt;
    SMoveJournal journal;
    journal.strFrom = QString::fromUtf8((*fields)[0]);
    journal.strTo = QString::fromUtf8((*fields)[1]);
    if (!IsFolder(journal.strFrom) || !IsFolder(journal.strTo)) return std::nullopt;
    for (std::size_t i = 2; i < fields->size(); i += 3) {
        SMoveJournal::SFile f;
        f.strName = QString::fromUtf8((*fields)[i]);
        if (!IsPlainName(f.strName) || !ToInteger((*fields)[i + 1], f.stamp.nSize) ||
            !ToInteger((*fields)[i + 2], f.stamp.nMTimeMs) || f.stamp.nSize < -1)
            return std::nullopt;
        journal.files.push_back(f);
    }
    return journal;
}

bool KeepFileTime(const QString& strPath, const SFileStamp& before) {
    if (before.nSize < 0 || !IsRegular(strPath) || StampOf(strPath).nSize != before.nSize) return false;
    QFile file(strPath);
    return file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) &&
           file.setFileTime(QDateTime::fromMSecsSinceEpoch(before.nMTimeMs, Qt::UTC),
                            QFileDevice::FileModificationTime);
}

std::optional<QString> FinishCutShortMove(const SMoveJournal& journal,
                                          const QStringList& listPayloadNames) {
    std::vector<SMoveJournal::SFile> files;
    for (const SMoveJournal::SFile& f : journal.files)
        if (listPayloadNames.contains(f.strName)) files.push_back(f);
    const auto from = [&](const SMoveJournal::SFile& f) { return journal.strFrom + f.strName; };
    const auto to = [&](const SMoveJournal::SFile& f) { return journal.strTo + f.strName; };

    bool bAnyMoved = false;
    for (const SMoveJournal::SFile& f : files) {
        if (!IsRegular(to(f))) continue;
        if (IsRegular(from(f))) {
            if (!QFile::remove(to(f))) return std::nullopt;  // an unfinished copy
        } else {
            bAnyMoved = true;
        }
    }
    if (!bAnyMoved) return journal.strFrom;

    bool bFinished = true;
    for (const SMoveJournal::SFile& f : files) {
        if (IsRegular(to(f))) {
            KeepFileTime(to(f), f.stamp);  // moved, perhaps before its time was kept
        } else if (IsRegular(from(f)) && !MoveKeepingTime(from(f), to(f), f.stamp)) {
            bFinished = false;
            break;
        }
    }
    if (bFinished) return journal.strTo;
    for (const SMoveJournal::SFile& f : files) {
        if (!IsRegular(to(f))) continue;
        if (IsRegular(from(f))) {
            if (!QFile::remove(to(f))) return std::nullopt;  // what the failed copy left
        } else if (!MoveKeepingTime(to(f), from(f), f.stamp)) {
            return std::nullopt;
        }
    }
    return journal.strFrom;
}
