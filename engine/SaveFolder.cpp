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

bool NamesFit(const QByteArray& path, std::size_t nLongestFile) {
    if (static_cast<std::size_t>(path.size()) + nLongestFile + 1 >= kPathMax) return false;
    for (const QByteArray& part : path.split('/'))
        if (static_cast<std::size_t>(part.size()) > kNameMax) return false;
    return true;
}

// Makes every missing part of the path, as mkdir -p does.
int MakePath(const QByteArray& path) {
    QByteArray done;
    for (const QByteArray& part : path.split('/')) {
        done += part;
        if (!done.isEmpty()) {
            struct stat st {};
            if (stat(done.constData(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            } else if (errno != ENOENT) {
                return errno;
            } else if (mkdir(done.constData(), 0755) != 0 && errno != EEXIST) {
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

// A payload file already there must be a file this user may write (it is not
// changed by opening it).
int ProbeExisting(const QByteArray& file) {
    struct stat st {};
    if (lstat(file.constData(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISREG(st.st_mode)) return EISDIR;
    const int fd = open(file.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

}  // namespace

void EndWithSlash(QString& strPath) {
    if (strPath.isEmpty()) return;
    while (strPath.size() > 1 && strPath.endsWith(QLatin1Char('/'))) strPath.chop(1);
    if (!strPath.endsWith(QLatin1Char('/'))) strPath += QLatin1Char('/');
}

FolderProblem PrepareSaveFolder(const QString& strFolder, const PayloadFiles& files) {
    QByteArray folder = QFile::encodeName(strFolder);
    while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    std::size_t nLongest = 0;
    for (const auto& [name, size] : files)
        nLongest = std::max(nLongest, static_cast<std::size_t>(QFile::encodeName(name).size()));
    if (folder.isEmpty() || !NamesFit(folder, nLongest)) return FolderProblem::NameTooLong;
    if (const int e = MakePath(folder)) return ProblemOf(e);
    if (const int e = ProbeWrite(folder)) return ProblemOf(e);
    for (const auto& [name, size] : files)
        if (const int e = ProbeExisting(folder + '/' + QFile::encodeName(name))) return ProblemOf(e);
    return FolderProblem::None;
}

QString FolderProblemText(FolderProblem problem, const QString& strFolder) {
    QString cause;
    switch (problem) {
        case FolderProblem::None: return QString();
        case FolderProblem::NotAFolder: cause = QStringLiteral("该路径不是文件夹"); break;
        case FolderProblem::NoPermission: cause = QStringLiteral("没有写入该文件夹的权限"); break;
        case FolderProblem::ReadOnly: cause = QStringLiteral("该文件夹所在的磁盘是只读的"); break;
        case FolderProblem::NameTooLong: cause = QStringLiteral("路径名称过长"); break;
        case FolderProblem::CannotCreate: cause = QStringLiteral("无法在该位置创建文件"); break;
    }
    return QStringLiteral("无法使用保存路径“%1”：%2。请选择其他文件夹。").arg(strFolder, cause);
}

long long MissingBytes(const QString& strFolder, const PayloadFiles& files) {
    QByteArray folder = QFile::encodeName(strFolder);
    if (!folder.endsWith('/')) folder += '/';
    long long nMissing = 0;
    for (const auto& [name, size] : files) {
        struct stat st {};
        long long nHeld = 0;
        if (stat((folder + QFile::encodeName(name)).constData(), &st) == 0 && S_ISREG(st.st_mode))
            nHeld = std::min<long long>(size, static_cast<long long>(st.st_blocks) * 512);
        nMissing += size - nHeld;
    }
    return nMissing;
}
