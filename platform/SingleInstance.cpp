#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>

namespace {

QString SingleInstanceLockPath(const QString& name) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
        return QString::fromLocal8Bit(runtime) + "/" + name + ".lock";
    return QDir::tempPath() + QStringLiteral("/%1.%2.lock").arg(name).arg(getuid());
}

}  // namespace

bool AcquireSingleInstanceMarker(const QString& name) {
    const QByteArray path = QFile::encodeName(SingleInstanceLockPath(name));
    const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // fd deliberately kept open
    const bool taken = errno == EWOULDBLOCK;
    close(fd);
    return !taken;
}
