#include <langinfo.h>

#include <QApplication>
#include <clocale>
#include <cstring>

#include "app/DownloaderApp.h"

int main(int argc, char* argv[]) {
    std::setlocale(LC_ALL, "");
    // With no locale configured the narrow set is plain ASCII, which cannot hold
    // a Chinese folder name; take UTF-8 then, as the rest of the desktop does.
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    theApp.InitInstance();
    return 0;
}
