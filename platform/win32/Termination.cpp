#include "platform/Termination.h"

#include <windows.h>

#include <QCoreApplication>
#include <QPointer>

namespace {

QPointer<QObject> g_context;
std::function<void()> g_onRequest;

// Runs on a thread of its own that the system starts for the event; the request
// goes to the receiver's thread. Returning TRUE keeps the default (an immediate
// end) from running, so the program ends its own way.
BOOL WINAPI OnConsoleEvent(DWORD) {
    QObject* context = g_context.data();
    if (!context) return FALSE;
    QMetaObject::invokeMethod(
        context,
        [] {
            if (g_onRequest) g_onRequest();
        },
        Qt::QueuedConnection);
    return TRUE;
}

}  // namespace

// Ctrl+C, Ctrl+Break, a closed console, logoff and shutdown reach a program with a
// console through its console handler. A windowed program is asked by its
// windows (WM_CLOSE), which the windows handle themselves.
void OnTerminationRequest(QObject* context, std::function<void()> onRequest) {
    g_context = context;
    g_onRequest = std::move(onRequest);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
