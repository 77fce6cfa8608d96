/*
 * Decides whether a folder can take a torrent's files, makes it when needed, and words the reason
 * when it cannot. Paths are first brought to one spelling by FolderPath, then split into a chain
 * of parts from the root, which is walked part by part; what the file system answers is mapped to
 * a FolderProblem by ProblemOf. The check functions stop at the first problem and return it in a
 * FolderCheck, with the file's name where a payload file is the cause, and FolderProblemText turns
 * that into the user's message. Answers describe the disk at the moment of asking, and no state is
 * kept between calls.
 */
#include "engine/SaveFolder.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/SafeFiles.h"

namespace {

// NotFound has no problem of its own here: CheckSaveFolderPath handles a missing folder before it
// maps the walk's status, so one that arrives here means that something expected was not there.
FolderProblem ProblemOf(FsStatus status) {
    switch (status) {
        case FsStatus::Ok:
            return FolderProblem::None;
        case FsStatus::NoPermission:
            return FolderProblem::NoPermission;
        case FsStatus::ReadOnly:
            return FolderProblem::ReadOnly;
        case FsStatus::NotAFolder:
            return FolderProblem::NotAFolder;
        case FsStatus::NameTooLong:
            return FolderProblem::NameTooLong;
        case FsStatus::NotFound:
        case FsStatus::Other:
            return FolderProblem::CannotCreate;
    }
    return FolderProblem::CannotCreate;
}

// The folder in the system's spelling, without trailing separators (a root
// keeps its own).
QString FolderPath(const QString& strFolder) {
    QString strPath = NativePath(strFolder);
    // The size test keeps a lone separator from being cut to nothing, and the root test protects
    // longer roots.
    while (strPath.size() > 1 && strPath.endsWith(NativeSeparator()) && !IsRootFolder(strPath))
        strPath.chop(1);
    return strPath;
}

// A root keeps its trailing separator in FolderPath, so adding another would double it: "/" and
// "a" give "/a", not "//a".
QString PathIn(const QString& strFolder, const QString& strName) {
    return strFolder.endsWith(NativeSeparator()) ? strFolder + strName
                                                 : strFolder + NativeSeparator() + strName;
}

// Walks the folder's path from the root: Ok when every part exists and is a
// folder, NotFound at the first missing part (the ones before it are folders),
// NotAFolder when a part is something else, or what stopped the walk.
FsStatus ExistingFolders(const QStringList& chain) {
    for (const QString& strPart : chain) {
        const PathEntry entry = LookAtPath(strPart, true);
        if (entry.status != FsStatus::Ok) return entry.status;
        if (entry.type != EntryType::Folder) return FsStatus::NotAFolder;
    }
    return FsStatus::Ok;
}

// Makes every missing part of the path, as mkdir -p does; `made` gets the parts
// it made, outermost first.
FsStatus MakePath(const QStringList& chain, QStringList& made) {
    for (const QString& strPart : chain) {
        const PathEntry entry = LookAtPath(strPart, true);
        if (entry.status == FsStatus::Ok) {
            if (entry.type != EntryType::Folder) return FsStatus::NotAFolder;
            continue;
        }
        if (entry.status != FsStatus::NotFound) return entry.status;
        // A part is listed only once its making has reported Ok, so that MakeSaveFolder's clean-up
        // leaves alone the folders found already there. On failure `made` still holds the parts
        // made before it.
        if (const FsStatus status = MakeOneFolder(strPart); status != FsStatus::Ok) return status;
        made << strPart;
    }
    return FsStatus::Ok;
}

}  // namespace

// Brings differing spellings of a folder to a single one with one trailing separator, so that they
// compare equal as text. An empty path stays empty rather than turning into a root.
void EndWithSlash(QString& strPath) {
    if (strPath.isEmpty()) return;
    strPath = NativePath(strPath);
    const QChar sep = NativeSeparator();
    while (strPath.size() > 1 && strPath.endsWith(sep) && !IsRootFolder(strPath)) strPath.chop(1);
    if (!strPath.endsWith(sep)) strPath += sep;
}

// Goes from the cheapest test to the most intrusive: lengths, the walk, a trial file in the
// folder, the payload names, and last the payload files themselves. It makes no folders; that is
// left to MakeSaveFolder.
FolderCheck CheckSaveFolderPath(const QString& strFolder, const PayloadFiles& files,
                                bool bMustExist) {
    const QString strPath = FolderPath(strFolder);
    const QStringList chain = FolderChain(strPath);
    if (chain.isEmpty() || !PathFits(strPath, QString())) return {FolderProblem::NameTooLong, {}};
    // The folder may fit while a file inside it does not, so each payload name is measured
    // together with the folder.
    for (const auto& [name, size] : files)
        if (!PathFits(strPath, name)) return {FolderProblem::NameTooLong, {}};
    const FsStatus walk = ExistingFolders(chain);
    // Ends the check here, since a folder that is not there has nothing to probe. Unless it must
    // exist, that is no problem: the parts before the gap are folders, and MakeSaveFolder can add
    // the rest.
    if (walk == FsStatus::NotFound)
        return {bMustExist ? FolderProblem::Missing : FolderProblem::None, {}};
    if (walk != FsStatus::Ok) return {ProblemOf(walk), {}};
    if (const FsStatus status = ProbeCreateFile(strPath); status != FsStatus::Ok)
        return {ProblemOf(status), {}};
    // Comes before the write probes, so that a payload name held by a link or a folder is reported
    // as such and is not probed.
    if (FolderCheck check = CheckPayloadNames(strFolder, files); !check.Ok()) return check;
    // Names with no file yet are probed too, so ProbeWriteFile has to answer Ok for them, or a
    // fresh folder would be refused.
    for (const auto& [name, size] : files)
        if (const FsStatus status = ProbeWriteFile(PathIn(strPath, name)); status != FsStatus::Ok)
            return {ProblemOf(status), {}};
    return {};
}

// Either leaves a folder in which a file could be created, or tries to take back the parts it
// made. Folders that were there before stay.
FolderCheck MakeSaveFolder(const QString& strFolder) {
    const QString strPath = FolderPath(strFolder);
    const QStringList chain = FolderChain(strPath);
    QStringList made;
    FsStatus status = MakePath(chain, made);
    if (status == FsStatus::Ok) status = ProbeCreateFile(strPath);
    if (status != FsStatus::Ok) {
        // Innermost first, because a folder can be removed as empty only after the one inside it
        // has gone.
        for (auto it = made.crbegin(); it != made.crend(); ++it) RemoveEmptyFolder(*it);
        return {ProblemOf(status), {}};
    }
    // The folders made are named for good before anything counts on them: a
    // power cut would otherwise take the folder with the download in it.
    for (const QString& strMade : made) {
        // A new folder's name is stored in its parent, so the parent is what gets flushed. With /a
        // there and /a/b/c wanted, b and c are made, and /a and then /a/b are flushed. The first
        // part of the chain has no parent in it and is passed over.
        const qsizetype i = chain.indexOf(strMade);
        if (i > 0) FlushFolderToDisk(chain[i - 1]);
    }
    return {};
}

// Accepts a name that is free or held by a regular file, which may be an earlier download to go on
// with. A missing folder passes too, as its names are all simply not found.
FolderCheck CheckPayloadNames(const QString& strFolder, const PayloadFiles& files) {
    const QString strPath = FolderPath(strFolder);
    for (const auto& [name, size] : files) {
        const PathEntry entry = LookAtPath(PathIn(strPath, name), false);
        if (entry.status == FsStatus::NotFound) continue;
        if (entry.status != FsStatus::Ok) return {ProblemOf(entry.status), {}};
        // Asking LookAtPath with false lets a link show up as a link, where the folder walks pass
        // true.
        if (entry.type == EntryType::Link) return {FolderProblem::PayloadIsLink, name};
        if (entry.type != EntryType::File) return {FolderProblem::PayloadNotRegular, name};
    }
    return {};
}

// Stricter than CheckPayloadNames: whatever holds the name, be it a file, a folder or a link,
// counts as taken. A failed look is reported as a problem too, since it does not show that the
// name is free.
FolderCheck CheckPayloadNamesFree(const QString& strFolder, const PayloadFiles& files) {
    const QString strPath = FolderPath(strFolder);
    for (const auto& [name, size] : files) {
        const PathEntry entry = LookAtPath(PathIn(strPath, name), false);
        if (entry.status == FsStatus::Ok) return {FolderProblem::PayloadNameTaken, name};
        if (entry.status != FsStatus::NotFound) return {ProblemOf(entry.status), {}};
    }
    return {};
}

// Gives a fragment without a closing stop, as FolderProblemText sets it inside a sentence. The
// switch has no default, so a compiler can warn when a new problem has no text.
QString FolderProblemCause(const FolderCheck& check) {
    switch (check.problem) {
        case FolderProblem::None:
            return QString();
        case FolderProblem::Missing:
            return QStringLiteral("该文件夹不存在（所在的磁盘可能未连接）");
        case FolderProblem::NotAFolder:
            return QStringLiteral("该路径不是文件夹");
        case FolderProblem::NoPermission:
            return QStringLiteral("没有写入该文件夹的权限");
        case FolderProblem::ReadOnly:
            return QStringLiteral("该文件夹所在的磁盘是只读的");
        case FolderProblem::NameTooLong:
            return QStringLiteral("路径名称过长");
        case FolderProblem::CannotCreate:
            return QStringLiteral("无法在该位置创建文件");
        case FolderProblem::PayloadIsLink:
            return QStringLiteral("文件“%1”是一个链接").arg(check.strName);
        case FolderProblem::PayloadNotRegular:
            return QStringLiteral("文件“%1”不是普通文件").arg(check.strName);
        case FolderProblem::PayloadNameTaken:
            return QStringLiteral("该文件夹中已有同名文件“%1”，移入会覆盖它").arg(check.strName);
    }
    return QString();
}

QString FolderProblemText(const FolderCheck& check, const QString& strFolder) {
    if (check.Ok()) return QString();
    // Both values go in with one arg call, so a "%2" inside the folder's name is not taken for the
    // second place.
    return QStringLiteral("无法使用保存路径“%1”：%2。请选择其他文件夹。")
        .arg(strFolder, FolderProblemCause(check));
}

// The clamp keeps one file from offsetting another: of 1000 bytes, 400 stored leave 600 missing,
// 1500 stored leave 0, and a negative answer counts as nothing stored. Sizes must not be negative,
// as std::clamp needs its bounds in order.
long long MissingBytes(const QString& strFolder, const PayloadFiles& files) {
    const QString strPath = FolderPath(strFolder);
    long long nMissing = 0;
    for (const auto& [name, size] : files)
        nMissing += size - std::clamp<long long>(StoredBytes(PathIn(strPath, name)), 0, size);
    return nMissing;
}
