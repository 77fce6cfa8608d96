#include "app/DownloaderApp.h"

#include "app/DownloaderDlg.h"
#include "platform/ModalQuestions.h"
#include "platform/SingleInstance.h"

CDownloaderApp theApp;

BOOL CDownloaderApp::InitInstance() {
    if (!AcquireSingleInstanceMarker(QString::fromLatin1(kInstanceMarkerName))) {
        AppMessageBox(QStringLiteral("不能重复开启下载器!"));
        return FALSE;
    }
    CDownloaderDlg dlg;
    dlg.DoModal();
    return FALSE;
}
