// Runs the application's start-up as the real executable does, but answers every
// modal question itself and reports it on stdout:
//   QUESTION <tab> caption <tab> text <tab> type
//   WINDOW              once the main window runs its modal loop
// With --stay it keeps running after WINDOW; otherwise it ends there.
#include <QApplication>
#include <QTimer>
#include <clocale>
#include <cstdio>

#include "app/DownloaderApp.h"
#include "app/DownloaderDlg.h"
#include "platform/ModalQuestions.h"
#include "platform/Process.h"

int main(int argc, char* argv[]) {
    std::setlocale(LC_ALL, "C.UTF-8");
    QApplication app(argc, argv);
    const bool bStay = app.arguments().contains(QStringLiteral("--stay"));
    SetModalHook([](const ModalRequest& r) {
        std::printf("QUESTION\t%s\t%s\t%u\n", qUtf8Printable(r.caption), qUtf8Printable(r.text), r.type);
        std::fflush(stdout);
        return ModalAnswer{IDOK, {}};
    });
    QTimer::singleShot(0, [bStay] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CDownloaderDlg*>(w) && w->isVisible()) {
                std::printf("WINDOW\n");
                std::fflush(stdout);
                if (!bStay) ExitProcess(0);
            }
    });
    theApp.InitInstance();
    std::printf("ENDED\n");
    return 0;
}
