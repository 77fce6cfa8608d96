#include "platform/UserFolders.h"

#include <windows.h>
// after windows.h
#include <shlobj.h>

#include <QDir>

namespace {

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
