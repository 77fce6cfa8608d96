#include "controls/SkinWindow.h"

#include <QWidget>

#include "controls/SkinResources.h"
#include "platform/Screen.h"

QPoint CentredSkinOrigin(QSize fullScreen, QSize skin) {
    return QPoint(fullScreen.width() / 2 - skin.width() / 2,
                  fullScreen.height() / 2 - skin.height() / 2);
}

BOOL SkinWindowSetup(QWidget* pWnd, QPixmap& bmpSkin, int nBitmapId) {
    bmpSkin = LoadSkinBitmap(nBitmapId);
    if (bmpSkin.isNull()) return FALSE;
    if (pWnd->isWindow() && !(pWnd->windowFlags() & Qt::FramelessWindowHint)) {
        const bool bVisible = pWnd->isVisible();
        pWnd->setWindowFlag(Qt::FramelessWindowHint, true);  // hides a shown window
        if (bVisible) pWnd->show();
    }
    const QSize size = bmpSkin.size();
    pWnd->setFixedSize(size);
    pWnd->move(CentredSkinOrigin(FullScreenSize(), size));
    return TRUE;
}
