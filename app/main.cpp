#include <langinfo.h>

#include <QApplication>
#include <clocale>
#include <cstring>

#include "app/DownloaderApp.h"
#include "app/desktop/PlatformTheme.h"
#include "app/desktop/QtTranslations.h"

int main(int argc, char* argv[]) {
    std::setlocale(LC_ALL, "");
    // With no locale configured the narrow set is plain ASCII, which cannot hold
    // a Chinese folder name; take UTF-8 then, as the rest of the desktop does.
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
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
