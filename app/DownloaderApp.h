#pragma once
#include "platform/WinTypes.h"

inline constexpr char kInstanceMarkerName[] = "ZQ3Downloader.version.1.0.0.2";

// The application object: takes the single-instance marker and runs the main
// window modally. The process ends from inside the main window.
class CDownloaderApp {
public:
    BOOL InitInstance();
};

class CDownloaderDlg;

// A request to end the process (logout, kill, Ctrl+C) closes the main window the
// way the desktop's close does, which ends the process with code 0. The end of
// the desktop session that the system announces to the windows (logoff or
// shutdown on Windows) takes the window's exit at once.
void CloseOnTermination(CDownloaderDlg& dlg);

extern CDownloaderApp theApp;
