/*
 * Sends each open request to the installed hook, or to the system's opener when the hook is empty.
 */
#include "platform/Shell.h"

#include <QPointer>
#include <memory>

#include "platform/SystemShell.h"

namespace {
ShellOpenHook g_openHook;
}  // namespace

void SetShellOpenHook(ShellOpenHook hook) { g_openHook = std::move(hook); }

void ShellOpen(const QString& path) {
    if (g_openHook)
        g_openHook(path, [](bool) {});
    else
        SystemShellOpen(path);
}

void LaunchWithDesktop(const QString& path, QObject* context, std::function<void(bool)> done,
                       int nBoundMs) {
    // One report, and only while the asker exists.
    auto report = [guard = QPointer<QObject>(context), done = std::move(done),
                   bReported = std::make_shared<bool>(false)](bool bOk) {
        // The flag is shared because the closure gets copied as it is passed on: with a plain
        // bool, each copy could report once.
        if (*bReported) return;
        *bReported = true;
        if (guard && done) done(bOk);
    };
    if (g_openHook)
        g_openHook(path, report);
    else
        SystemShellLaunch(path, report, nBoundMs);
}
