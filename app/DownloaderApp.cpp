#include "app/DownloaderApp.h"

#include "app/DownloaderDlg.h"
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
    CDownloaderDlg dlg(engine);
    CloseOnTermination(dlg);
    dlg.DoModal();
    return FALSE;
}

void CloseOnTermination(CDownloaderDlg& dlg) {
    OnTerminationRequest(&dlg, [&dlg] { dlg.close(); });
}
