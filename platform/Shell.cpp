#include "platform/Shell.h"

#include <sys/statvfs.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace {
ShellOpenHook g_openHook;
const QString kOpener = QStringLiteral("xdg-open");
}  // namespace

void SetShellOpenHook(ShellOpenHook hook) { g_openHook = std::move(hook); }

void ShellOpen(const QString& path) {
    if (g_openHook) g_openHook(path, [](bool) {});
    else QProcess::startDetached(kOpener, {path});
}

void LaunchWithDesktop(const QString& path, QObject* context, std::function<void(bool)> done,
                       int nBoundMs) {
    // One report, and only while the asker exists.
    auto report = [guard = QPointer<QObject>(context), done = std::move(done),
                   bReported = std::make_shared<bool>(false)](bool bOk) {
        if (*bReported) return;
        *bReported = true;
        if (guard && done) done(bOk);
    };
    if (g_openHook) {
        g_openHook(path, report);
        return;
    }
    auto* process = new QProcess();
    process->setProgram(kOpener);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto* bound = new QTimer(process);
    bound->setSingleShot(true);
    // The handler may keep running (some wait for the program they started): past
    // the bound it is left to run on its own, and counts as a launch.
    QObject::connect(bound, &QTimer::timeout, process, [process, report] {
        report(true);
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, report](int nExitCode, QProcess::ExitStatus status) {
                         report(status == QProcess::NormalExit && nExitCode == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         report(false);
                         process->deleteLater();
                     });
    bound->start(nBoundMs);
    process->start();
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
