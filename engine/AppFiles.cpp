/*
 * Works out a file's path in steps: AppFilePath finds the executable's folder, AppFilePathFor asks
 * IsInstalledLayout about it, and only for an installed program joins user folder, program folder
 * and file name. No result is kept, so each call looks at the disk again.
 */
#include "engine/AppFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "engine/IniReader.h"
#include "engine/InstallLog.h"
#include "platform/UserFolders.h"

#ifndef ZQ3_INSTALLED_DESKTOP_ENTRY
#error "ZQ3_INSTALLED_DESKTOP_ENTRY: the desktop entry's path relative to the installed executable's folder"
#endif

const char kInstalledDesktopEntry[] = ZQ3_INSTALLED_DESKTOP_ENTRY;

namespace {

QString UserFolder(EAppFile file) {
    switch (file) {
        case EAppFile::Settings:
            return XdgBaseFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
        case EAppFile::InstallLog:
            return XdgBaseFolder("XDG_STATE_HOME", QStringLiteral(".local/state"));
    }
    return QString();
}

QString FileName(EAppFile file) {
    return QString::fromLatin1(file == EAppFile::Settings ? kSettingsFileName : kInstallLogFileName);
}

}  // namespace

bool IsInstalledLayout(const QString& strExeDir) {
    // No entry (the Windows program): never installed in this sense.
    if (strExeDir.isEmpty() || kInstalledDesktopEntry[0] == '\0') return false;
    // A directory of that name does not count as the entry.
    return QFileInfo(strExeDir + QLatin1Char('/') + QLatin1String(kInstalledDesktopEntry)).isFile();
}

QString AppFilePathFor(EAppFile file, const QString& strExeDir) {
    if (!IsInstalledLayout(strExeDir)) return FileName(file);
    return UserFolder(file) + QLatin1Char('/') + QLatin1String(kAppFilesFolderName) + QLatin1Char('/') + FileName(file);
}

QString AppFilePath(EAppFile file, bool bForWriting) {
    // Qt knows the executable's folder only through the application object; before one exists the
    // empty string counts as not installed and gives the bare name.
    const QString strExeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    const QString strPath = AppFilePathFor(file, strExeDir);
    // A bare name has no slash and needs no folder made.
    if (bForWriting && strPath.contains(QLatin1Char('/'))) QDir().mkpath(QFileInfo(strPath).path());
    return strPath;
}
