#include "platform/UserFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "platform/SafeFiles.h"

namespace {
// The program's own folder inside the user's folders.
constexpr char kProgramFolderName[] = "ZQ3Downloader";
}  // namespace

QString XdgBaseFolder(const char* pszVariable, const QString& strDefaultUnderHome) {
    const QString strValue = qEnvironmentVariable(pszVariable);
    if (QDir::isAbsolutePath(strValue)) return QDir::cleanPath(strValue);
    return QDir::homePath() + QLatin1Char('/') + strDefaultUnderHome;
}

QString UserDataFolder() {
    const QString strBase = XdgBaseFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
    if (!QDir::isAbsolutePath(strBase)) return QString();
    QDir().mkpath(strBase);
    const QString strFolder = strBase + QLatin1Char('/') + QLatin1String(kProgramFolderName);
    const QByteArray path = QFile::encodeName(strFolder);
    // A folder made now is named for good before a record counts on it.
    if (mkdir(path.constData(), 0700) == 0) FlushFolderToDisk(strBase);
    // A real folder (not a link to one), the user's, that nobody else may write.
    struct stat st {};
    if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QString();
    return strFolder;
}
