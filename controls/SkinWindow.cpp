/*
 * Sizes, centres and unframes a window to match its skin bitmap. The bitmap is loaded first, since
 * its size drives the rest and a failed load must return before the window is touched.
 */
#include "controls/SkinWindow.h"

#include <QGuiApplication>
#include <QWidget>

#include "controls/SkinResources.h"
#include "platform/Screen.h"

QPoint CentredSkinOrigin(const QRect& workArea, QSize skin) {
    // A 601 x 401 skin on a 1920 x 1040 work area at (0, 0) goes to (960 - 300, 520 - 200) = (660,
    // 320).
    return workArea.topLeft() + QPoint(workArea.width() / 2 - skin.width() / 2,
                                       workArea.height() / 2 - skin.height() / 2);
}

bool IsWaylandPlatform() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

BOOL SkinWindowSetup(QWidget* pWnd, QPixmap& bmpSkin, int nBitmapId) {
    bmpSkin = LoadSkinBitmap(nBitmapId);
    if (bmpSkin.isNull()) return FALSE;
    // Set before the window's surface exists, which takes its format from it.
    if (pWnd->isWindow() && IsWaylandPlatform()) pWnd->setAttribute(Qt::WA_TranslucentBackground);
    if (pWnd->isWindow() && !(pWnd->windowFlags() & Qt::FramelessWindowHint)) {
        // Read before the flag changes, because afterwards the window is hidden and would not be
        // shown again.
        const bool bVisible = pWnd->isVisible();
        pWnd->setWindowFlag(Qt::FramelessWindowHint, true);  // hides a shown window
        if (bVisible) pWnd->show();
    }
    const QSize size = bmpSkin.size();
    pWnd->setFixedSize(size);
    pWnd->move(CentredSkinOrigin(WorkArea(), size));
    return TRUE;
}
