#include "platform/Shell.h"

#include <shellapi.h>
#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "platform/SystemShell.h"

namespace {

// ShellExecuteW "open" with no owner, parameters or working directory, shown
// normally; a result above 32 means a handler took the file. An address
// (http://...) goes to the shell as it is; a path in the system's spelling.
bool ShellExecuteOpen(const QString& path) {
    const QString target =
        path.contains(QLatin1String("://")) ? path : QDir::toNativeSeparators(path);
    const HINSTANCE hResult =
        ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(target.utf16()), nullptr, nullptr,
                      SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(hResult) > 32;
}

}  // namespace

void SystemShellOpen(const QString& path) { (void)ShellExecuteOpen(path); }

// The shell starts the program (or its handler) before it returns; the answer is
// given from the event loop, as on systems where the handler runs apart.
void SystemShellLaunch(const QString& path, std::function<void(bool)> report, int) {
    const bool bStarted = ShellExecuteOpen(path);
    QTimer::singleShot(0, [report = std::move(report), bStarted] { report(bStarted); });
}

long long FreeDiskBytes(const QString& path) {
    QString probe = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (;;) {
        ULARGE_INTEGER available{};
        const QString native = QDir::toNativeSeparators(probe);
        if (GetDiskFreeSpaceExW(reinterpret_cast<LPCWSTR>(native.utf16()), &available, nullptr,
                                nullptr))
            return static_cast<long long>(available.QuadPart);
        const QString parent = QFileInfo(probe).path();
        if (parent == probe || parent.isEmpty()) return -1;
        probe = parent;
    }
}
