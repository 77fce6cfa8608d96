#include "app/DownloaderApp.h"

#include <QCoreApplication>

#include "app/DownloaderDlg.h"
#include "app/desktop/DesktopServices.h"
#include "engine/DownloadEngine.h"
#include "platform/ModalQuestions.h"
#include "platform/SingleInstance.h"
#include "platform/Termination.h"

CDownloaderApp theApp;

BOOL CDownloaderApp::InitInstance() {
    if (!AcquireSingleInstanceMarker(QString::fromLatin1(kInstanceMarkerName))) {
        AppMessageBox(QStringLiteral("不能重复开启下载器!"));
        return FALSE;
    }
    // The engine (and with it the configured session) exists before the window.
    CDownloadEngine engine;
    CDesktopServices desktop(engine);  // before the window: it hears each question first
    CDownloaderDlg dlg(engine);
    desktop.AttachWindow(&dlg);
    CloseOnTermination(dlg);
    dlg.DoModal();
    return FALSE;
}

void CloseOnTermination(CDownloaderDlg& dlg) {
    OnTerminationRequest(&dlg, [&dlg] { dlg.close(); });
    // Qt reports the end of the Windows session (WM_ENDSESSION) as aboutToQuit,
    // from inside the message; the system ends the process once it returns.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &dlg, [&dlg] { dlg.OnEndSession(); });
}
