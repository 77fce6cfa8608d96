#include "platform/UserFolders.h"

#include <windows.h>
// after windows.h
#include <shlobj.h>

#include <QDir>
#include <QFileInfo>

namespace {

// The program's own folder inside the user's folders.
constexpr char kProgramFolderName[] = "ZQ3Downloader";

QString KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR pszPath = nullptr;
    QString strPath;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &pszPath)))
        strPath = QDir::fromNativeSeparators(QString::fromWCharArray(pszPath));
    CoTaskMemFree(pszPath);
    return strPath;
}

}  // namespace

// The user's own folders of Windows stand where the XDG folders stand on Linux:
// settings in the roaming application data, everything else in the local one.
// The variable itself still wins when it holds an absolute path.
QString XdgBaseFolder(const char* pszVariable, const QString& strDefaultUnderHome) {
    const QString strValue = qEnvironmentVariable(pszVariable);
    if (QDir::isAbsolutePath(strValue)) return QDir::cleanPath(strValue);
    if (qstrcmp(pszVariable, "XDG_CONFIG_HOME") == 0) return KnownFolder(FOLDERID_RoamingAppData);
    const QString strLocal = KnownFolder(FOLDERID_LocalAppData);
    return strLocal.isEmpty() ? QDir::homePath() + QLatin1Char('/') + strDefaultUnderHome
                              : strLocal;
}

// In the local application data, which only the user (and the system) may
// enter; a link or junction at the folder's name is not followed.
QString UserDataFolder() {
    const QString strBase = XdgBaseFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
    if (!QDir::isAbsolutePath(strBase)) return QString();
    const QString strFolder = strBase + QLatin1Char('/') + QLatin1String(kProgramFolderName);
    QDir().mkpath(strFolder);
    const QFileInfo info(strFolder);
    if (!info.isDir() || info.isSymLink() || info.isJunction()) return QString();
    return strFolder;
}
