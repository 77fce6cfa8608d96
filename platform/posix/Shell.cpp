#include "platform/Shell.h"

#include <sys/statvfs.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include "platform/SystemShell.h"

namespace {
// The desktop's opener, run as a process of its own: no shell is involved.
const QString kOpener = QStringLiteral("xdg-open");
}  // namespace

void SystemShellOpen(const QString& path) { QProcess::startDetached(kOpener, {path}); }

void SystemShellLaunch(const QString& path, std::function<void(bool)> report, int nBoundMs) {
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
