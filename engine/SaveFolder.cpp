#include "engine/SaveFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <climits>

namespace {

constexpr std::size_t kNameMax = NAME_MAX;  // bytes of one name
constexpr std::size_t kPathMax = PATH_MAX;  // bytes of a whole path, with its end

FolderProblem ProblemOf(int nErrno) {
    switch (nErrno) {
        case 0: return FolderProblem::None;
        case EACCES:
        case EPERM: return FolderProblem::NoPermission;
        case EROFS: return FolderProblem::ReadOnly;
        case ENOTDIR:
        case EEXIST:
        case EISDIR: return FolderProblem::NotAFolder;
        case ENAMETOOLONG: return FolderProblem::NameTooLong;
        default: return FolderProblem::CannotCreate;
    }
}

// The folder as the system names it, without trailing slashes (the root stays "/").
QByteArray FolderBytes(const QString& strFolder) {
    QByteArray folder = QFile::encodeName(strFolder);
    while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    return folder;
}

QByteArray PathIn(const QByteArray& folder, const QString& strName) {
    return (folder.endsWith('/') ? folder : folder + '/') + QFile::encodeName(strName);
}

bool NamesFit(const QByteArray& path, std::size_t nLongestFile) {
    if (static_cast<std::size_t>(path.size()) + nLongestFile + 1 >= kPathMax) return false;
    for (const QByteArray& part : path.split('/'))
        if (static_cast<std::size_t>(part.size()) > kNameMax) return false;
    return true;
}

// Walks the path from the root: 0 when every part exists and is a folder,
// ENOENT at the first missing part (the ones before it are folders), ENOTDIR
// when a part is something else, or the error that stopped the walk.
int ExistingFolders(const QByteArray& path) {
    QByteArray done;
    for (const QByteArray& part : path.split('/')) {
        done += part;
        if (!done.isEmpty()) {
            struct stat st {};
            if (stat(done.constData(), &st) != 0) return errno;
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
        }
        done += '/';
    }
    return 0;
}

// Makes every missing part of the path, as mkdir -p does; `made` gets the parts
// it made, outermost first.
int MakePath(const QByteArray& path, std::vector<QByteArray>& made) {
    QByteArray done;
    for (const QByteArray& part : path.split('/')) {
        done += part;
        if (!done.isEmpty()) {
            struct stat st {};
            if (stat(done.constData(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            } else if (errno != ENOENT) {
                return errno;
            } else if (mkdir(done.constData(), 0755) == 0) {
                made.push_back(done);
            } else if (errno != EEXIST) {
                return errno;
            }
        }
        done += '/';
    }
    return 0;
}

// Creates and removes a file in the folder: the one sure test of writing there.
int ProbeWrite(const QByteArray& folder) {
    const QByteArray probe = folder + "/.zq3-write-test-" + QByteArray::number(getpid());
    const int fd = open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    close(fd);
    unlink(probe.constData());
    return 0;
}

// A regular payload file already there must be one this user may write (it is
// not changed by opening it).
int ProbeWritable(const QByteArray& file) {
    const int fd = open(file.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    close(fd);
    return 0;
}

}  // namespace

void EndWithSlash(QString& strPath) {
    if (strPath.isEmpty()) return;
    while (strPath.size() > 1 && strPath.endsWith(QLatin1Char('/'))) strPath.chop(1);
    if (!strPath.endsWith(QLatin1Char('/'))) strPath += QLatin1Char('/');
}

FolderCheck CheckSaveFolderPath(const QString& strFolder, const PayloadFiles& files,
                                bool bMustExist) {
    const QByteArray folder = FolderBytes(strFolder);
    std::size_t nLongest = 0;
    for (const auto& [name, size] : files)
        nLongest = std::max(nLongest, static_cast<std::size_t>(QFile::encodeName(name).size()));
    if (folder.isEmpty() || !NamesFit(folder, nLongest)) return {FolderProblem::NameTooLong, {}};
    const int nWalk = ExistingFolders(folder);
    if (nWalk == ENOENT) return {bMustExist ? FolderProblem::Missing : FolderProblem::None, {}};
    if (nWalk) return {ProblemOf(nWalk), {}};
    if (const int e = ProbeWrite(folder)) return {ProblemOf(e), {}};
    if (FolderCheck check = CheckPayloadNames(strFolder, files); !check.Ok()) return check;
    for (const auto& [name, size] : files)
        if (const int e = ProbeWritable(PathIn(folder, name))) return {ProblemOf(e), {}};
    return {};
}

FolderCheck MakeSaveFolder(const QString& strFolder) {
    const QByteArray folder = FolderBytes(strFolder);
    std::vector<QByteArray> made;
    int e = MakePath(folder, made);
    if (!e) e = ProbeWrite(folder);
    if (e)
        for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->constData());
    return {ProblemOf(e), {}};
}

FolderCheck CheckPayloadNames(const QString& strFolder, const PayloadFiles& files) {
    const QByteArray folder = FolderBytes(strFolder);
    for (const auto& [name, size] : files) {
        struct stat st {};
        if (lstat(PathIn(folder, name).constData(), &st) != 0) {
            if (errno == ENOENT) continue;
            return {ProblemOf(errno), {}};
        }
        if (S_ISLNK(st.st_mode)) return {FolderProblem::PayloadIsLink, name};
        if (!S_ISREG(st.st_mode)) return {FolderProblem::PayloadNotRegular, name};
    }
    return {};
}

FolderCheck CheckPayloadNamesFree(const QString& strFolder, const PayloadFiles& files) {
    const QByteArray folder = FolderBytes(strFolder);
    for (const auto& [name, size] : files) {
        struct stat st {};
        if (lstat(PathIn(folder, name).constData(), &st) == 0)
            return {FolderProblem::PayloadNameTaken, name};
        if (errno != ENOENT) return {ProblemOf(errno), {}};
    }
    return {};
}

QString FolderProblemCause(const FolderCheck& check) {
    switch (check.problem) {
        case FolderProblem::None: return QString();
        case FolderProblem::Missing: return QStringLiteral("该文件夹不存在（所在的磁盘可能未连接）");
        case FolderProblem::NotAFolder: return QStringLiteral("该路径不是文件夹");
        case FolderProblem::NoPermission: return QStringLiteral("没有写入该文件夹的权限");
        case FolderProblem::ReadOnly: return QStringLiteral("该文件夹所在的磁盘是只读的");
        case FolderProblem::NameTooLong: return QStringLiteral("路径名称过长");
        case FolderProblem::CannotCreate: return QStringLiteral("无法在该位置创建文件");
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
    return QStringLiteral("无法使用保存路径“%1”：%2。请选择其他文件夹。")
        .arg(strFolder, FolderProblemCause(check));
}

long long MissingBytes(const QString& strFolder, const PayloadFiles& files) {
    const QByteArray folder = FolderBytes(strFolder);
    long long nMissing = 0;
    for (const auto& [name, size] : files) {
        struct stat st {};
        long long nHeld = 0;
        if (stat(PathIn(folder, name).constData(), &st) == 0 && S_ISREG(st.st_mode))
            nHeld = std::min<long long>(size, static_cast<long long>(st.st_blocks) * 512);
        nMissing += size - nHeld;
    }
    return nMissing;
}
