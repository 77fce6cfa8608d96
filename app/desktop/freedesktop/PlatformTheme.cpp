/*
 * Selects Qt's portal platform theme through an environment variable that Qt reads while the
 * application object is constructed, unless one is already set.
 */
#include "app/desktop/PlatformTheme.h"

#include <QByteArray>
#include <QtGlobal>

namespace {
constexpr char kThemeVariable[] = "QT_QPA_PLATFORMTHEME";
}  // namespace

bool PreferPortalPlatformTheme() {
    if (qEnvironmentVariableIsSet(kThemeVariable)) return false;
    return qputenv(kThemeVariable, QByteArrayLiteral("xdgdesktopportal"));
}

void ForgetPortalPlatformTheme(bool bPreferred) {
    // Programs started later would otherwise inherit the variable.
    if (bPreferred) qunsetenv(kThemeVariable);
}
