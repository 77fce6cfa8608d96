#include "platform/Shell.h"

#include <sys/statvfs.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {
std::function<void(const QString&)> g_openHook;
}  // namespace

void SetShellOpenHook(std::function<void(const QString&)> hook) { g_openHook = std::move(hook); }

void ShellOpen(const QString& path) {
    if (g_openHook) g_openHook(path);
    else QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

long long FreeDiskBytes(const QString& path) {
    QString probe = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (;;) {
        struct statvfs st {};
        if (statvfs(QFile::encodeName(probe).constData(), &st) == 0)
            return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
        const QString parent = QFileInfo(probe).path();
        if (parent == probe || parent.isEmpty()) return -1;
        probe = parent;
    }
}
