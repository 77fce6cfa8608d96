#include "engine/SaveFolder.h"

void EndWithSlash(QString& strPath) {
    if (strPath.isEmpty()) return;
    while (strPath.size() > 1 && strPath.endsWith(QLatin1Char('/'))) strPath.chop(1);
    if (!strPath.endsWith(QLatin1Char('/'))) strPath += QLatin1Char('/');
}
