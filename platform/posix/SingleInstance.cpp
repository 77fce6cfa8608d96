#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QThread>
#include <cerrno>

#include "platform/UserFolders.h"

namespace {

// The fallback folder's name inside the user's cache folder.
constexpr char kFallbackFolderName[] = "ZQ3Downloader";

// A folder that belongs to this user alone: a real folder, owned by the user,
// that nobody else may write.
bool IsPrivateFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsOwnRegularFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == geteuid(); }

// The folder at an absolute path, opened without following a link at its name,
// when it is the user's own; -1 otherwise. Checked on the open folder, so that
// nothing can be swapped in between.
int OpenPrivateFolder(const QByteArray& path) {
    if (!path.startsWith('/')) return -1;
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !IsPrivateFolder(st)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The user's cache folder's own folder for the marker, made (0700) when missing.
QByteArray FallbackFolder() {
    const QString strCache = XdgBaseFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
    if (!QDir::isAbsolutePath(strCache)) return QByteArray();
    QDir().mkpath(strCache);
    const QByteArray path = QFile::encodeName(strCache + QLatin1Char('/') + QLatin1String(kFallbackFolderName));
    (void)mkdir(path.constData(), 0700);
    return path;
}

// The marker's folder, opened, and its path; -1 when the user has none.
int OpenMarkerFolder(QByteArray* pPath) {
    const QByteArray candidates[] = {qgetenv("XDG_RUNTIME_DIR"), "/run/user/" + QByteArray::number(geteuid())};
    for (const QByteArray& path : candidates) {
        const int fd = OpenPrivateFolder(path);
        if (fd >= 0) {
            *pPath = path;
            return fd;
        }
    }
    *pPath = FallbackFolder();
    return OpenPrivateFolder(*pPath);
}

// Removes what stands at the marker's name when it is not a file of the user's
// own. Only the user (or root) can have put it into a private folder. Copies
// starting at the same moment take turns through a lock on the folder, so that
// none removes a marker another has just made.
void RemoveStrayMarker(int dirfd, const char* file) {
    int nWait = 0;
    while (flock(dirfd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || ++nWait > 100) return;
        QThread::msleep(10);
    }
    struct stat st {};
    if (fstatat(dirfd, file, &st, AT_SYMLINK_NOFOLLOW) == 0 && !IsOwnRegularFile(st))
        (void)unlinkat(dirfd, file, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
    flock(dirfd, LOCK_UN);
}

}  // namespace

QString SingleInstanceLockPath(const QString& name) {
    QByteArray folder;
    const int dirfd = OpenMarkerFolder(&folder);
    if (dirfd < 0) return QString();
    close(dirfd);
    return QFile::decodeName(folder) + QLatin1Char('/') + name + QStringLiteral(".lock");
}

bool AcquireSingleInstanceMarker(const QString& name) {
    QByteArray folder;
    const int dirfd = OpenMarkerFolder(&folder);
    if (dirfd < 0) return true;
    const QByteArray file = QFile::encodeName(name + QStringLiteral(".lock"));
    for (int nTry = 0; nTry < 3; ++nTry) {
        struct stat st {};
        // Whatever is not a file of the user's own is never opened, only removed.
        if (fstatat(dirfd, file.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !IsOwnRegularFile(st)) {
            RemoveStrayMarker(dirfd, file.constData());
            continue;
        }
        const int fd = openat(dirfd, file.constData(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        if (fstat(fd, &st) != 0 || !IsOwnRegularFile(st)) {
            close(fd);
            continue;
        }
        close(dirfd);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // fd deliberately kept open
        const bool bTaken = errno == EWOULDBLOCK;
        close(fd);
        return !bTaken;
    }
    close(dirfd);
    return true;
}
