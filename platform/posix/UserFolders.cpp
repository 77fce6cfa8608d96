#include "platform/UserFolders.h"

#include <QDir>

QString XdgBaseFolder(const char* pszVariable, const QString& strDefaultUnderHome) {
    const QString strValue = qEnvironmentVariable(pszVariable);
    if (QDir::isAbsolutePath(strValue)) return QDir::cleanPath(strValue);
    return QDir::homePath() + QLatin1Char('/') + strDefaultUnderHome;
}
