#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

namespace {

// A folder that belongs to this user alone: a real folder (not a link), owned by
// the user, that nobody else may write.
bool IsPrivateFolder(const QByteArray& path) {
    struct stat st {};
    return !path.isEmpty() && lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

QString SingleInstanceLockPath(const QString& name) {
    // The user's runtime folder, whether or not the environment names it.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QFile::decodeName(runtime)).exists())
        return QFile::decodeName(runtime) + QLatin1Char('/') + name + QStringLiteral(".lock");
    const QByteArray userRun = "/run/user/" + QByteArray::number(getuid());
    if (IsPrivateFolder(userRun))
        return QFile::decodeName(userRun) + QLatin1Char('/') + name + QStringLiteral(".lock");
    return QDir::tempPath() + QStringLiteral("/%1.%2.lock").arg(name).arg(getuid());
}

bool AcquireSingleInstanceMarker(const QString& name) {
    const QByteArray path = QFile::encodeName(SingleInstanceLockPath(name));
    // Never through a link, and only a file of this user's: a marker someone else
    // planted is not taken as ours (start-up then goes on without one).
    const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // fd deliberately kept open
    const bool taken = errno == EWOULDBLOCK;
    close(fd);
    return !taken;
}
