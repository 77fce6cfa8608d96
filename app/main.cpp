#include <QApplication>

#include "app/DownloaderApp.h"
#include "app/desktop/PlatformTheme.h"
#include "app/desktop/QtTranslations.h"
#include "platform/CodePage.h"

int main(int argc, char* argv[]) {
    UseUserLocale();
    const bool bPortalTheme = PreferPortalPlatformTheme();
    QApplication app(argc, argv);
    ForgetPortalPlatformTheme(bPortalTheme);
    LoadQtTranslations();
    // The desktop entry's id: the Wayland app id, so the desktop finds the entry's
    // name and icon for the window (X11 matches on the class, ZQ3Downloader).
    QGuiApplication::setDesktopFileName(QStringLiteral(ZQ3_APP_ID));
    QApplication::setQuitOnLastWindowClosed(false);
    theApp.InitInstance();
    return 0;
}
