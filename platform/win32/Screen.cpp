#include "platform/Screen.h"

#include <windows.h>

#include <QGuiApplication>
#include <QScreen>

// The full-screen metrics (the primary monitor's work area less a caption) with
// the work area's origin, in Qt's device-independent pixels.
QRect WorkArea() {
    RECT rcWork{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0)) rcWork = RECT{};
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dRatio = screen ? screen->devicePixelRatio() : 1.0;
    const int cx = GetSystemMetrics(SM_CXFULLSCREEN);
    const int cy = GetSystemMetrics(SM_CYFULLSCREEN);
    return QRect(qRound(rcWork.left / dRatio), qRound(rcWork.top / dRatio), qRound(cx / dRatio),
                 qRound(cy / dRatio));
}
