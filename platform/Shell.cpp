#include "platform/Shell.h"

#include <sys/statvfs.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <mutex>

namespace {
std::mutex g_mutex;
std::function<void(const QString&)> g_openHook;
}  // namespace

void SetShellOpenHook(std::function<void(const QString&)> hook) {
    std::lock_guard lock(g_mutex);
    g_openHook = std::move(hook);
}

void ShellOpen(const QString& path) {
    std::function<void(const QString&)> hook;
    {
        std::lock_guard lock(g_mutex);
        hook = g_openHook;
    }
    if (hook) hook(path);
    else QDesktopServices::openUrl(QUrl::fromLocalFile(path));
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
