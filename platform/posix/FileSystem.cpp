/*
 * Answers questions about paths and folders through POSIX calls, turning errno into FsStatus for
 * the caller. Paths are encoded to file system bytes before a system call, and length limits are
 * measured on those bytes. No state is kept between calls, so an answer holds only for the moment
 * it was taken.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <climits>

namespace {

constexpr qsizetype kNameMax = NAME_MAX;  // bytes of one name
constexpr qsizetype kPathMax = PATH_MAX;  // bytes of a whole path, with its end

FsStatus StatusOf(int nErrno) {
    switch (nErrno) {
        case 0:
            return FsStatus::Ok;
        case ENOENT:
            return FsStatus::NotFound;
        case EACCES:
        case EPERM:
            return FsStatus::NoPermission;
        case EROFS:
            return FsStatus::ReadOnly;
        case ENOTDIR:
        case EEXIST:
        case EISDIR:
            return FsStatus::NotAFolder;
        case ENAMETOOLONG:
            return FsStatus::NameTooLong;
        default:
            return FsStatus::Other;
    }
}

QByteArray Bytes(const QString& strPath) { return QFile::encodeName(strPath); }

EntryType TypeOf(mode_t mode) {
    if (S_ISDIR(mode)) return EntryType::Folder;
    if (S_ISREG(mode)) return EntryType::File;
    if (S_ISLNK(mode)) return EntryType::Link;
    return EntryType::Other;
}

}  // namespace

QChar NativeSeparator() { return QLatin1Char('/'); }

QString NativePath(const QString& strPath) { return strPath; }

bool IsRootFolder(const QString& strFolder) { return strFolder == QLatin1String("/"); }

// Parents come first, the order in which MakeOneFolder can make them: "/a//b/" gives "/", "/a",
// "/a/b". A relative path gives an empty list.
QStringList FolderChain(const QString& strFolder) {
    QStringList chain;
    if (!strFolder.startsWith(QLatin1Char('/'))) return chain;
    chain << QStringLiteral("/");
    QString strDone;
    for (const QString& part : strFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        strDone += QLatin1Char('/') + part;
        chain << strDone;
    }
    return chain;
}

bool PathFits(const QString& strFolder, const QString& strFileName) {
    const QByteArray folder = Bytes(strFolder);
    // The 1 is the joining slash, and >= leaves room for the ending NUL: if kPathMax is 4096, a
    // 4000-byte folder takes a 94-byte name but not 95.
    if (folder.size() + Bytes(strFileName).size() + 1 >= kPathMax) return false;
    for (const QByteArray& part : folder.split('/'))
        if (part.size() > kNameMax) return false;
    return true;
}

PathEntry LookAtPath(const QString& strPath, bool bFollowLinks) {
    struct stat st {};
    const QByteArray path = Bytes(strPath);
    const int rc = bFollowLinks ? stat(path.constData(), &st) : lstat(path.constData(), &st);
    if (rc != 0) return {StatusOf(errno), EntryType::None};
    return {FsStatus::Ok, TypeOf(st.st_mode)};
}

FsStatus MakeOneFolder(const QString& strFolder) {
    if (mkdir(Bytes(strFolder).constData(), 0755) == 0) return FsStatus::Ok;
    const int e = errno;
    // An existing folder, or a link to one, counts as made. The errno was saved first because this
    // look can overwrite it.
    if (e == EEXIST && LookAtPath(strFolder, true).type == EntryType::Folder) return FsStatus::Ok;
    return StatusOf(e);
}

void RemoveEmptyFolder(const QString& strFolder) { (void)rmdir(Bytes(strFolder).constData()); }

FsStatus ProbeCreateFile(const QString& strFolder) {
    QByteArray probe = Bytes(strFolder);
    if (!probe.endsWith('/')) probe += '/';
    probe += ".zq3-write-test-" + QByteArray::number(getpid());
    // O_EXCL fails on an existing name, so the unlink below removes only a file made here.
    const int fd = open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return StatusOf(errno);
    close(fd);
    unlink(probe.constData());
    return FsStatus::Ok;
}

FsStatus ProbeWriteFile(const QString& strFile) {
    // Without O_CREAT or O_TRUNC the file's content stays untouched; O_NONBLOCK keeps a FIFO
    // without a reader from blocking the open.
    const int fd = open(Bytes(strFile).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? FsStatus::Ok : StatusOf(errno);
    close(fd);
    return FsStatus::Ok;
}

long long StoredBytes(const QString& strFile) {
    struct stat st {};
    if (stat(Bytes(strFile).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // st_blocks counts 512-byte units, not st_blksize ones, so a sparse file yields less than its
    // length: 8 blocks give 4096.
    return static_cast<long long>(st.st_blocks) * 512;
}
