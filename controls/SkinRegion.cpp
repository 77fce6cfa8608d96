/*
 * Turns the key-coloured pixels of a skin bitmap into a window shape and paints the skin as
 * background. ApplySkinRegion uses the window's size at the time of the call, so the window must
 * have its final size first; the mask it sets is what PaintSkinBackground later clips to on a
 * translucent window.
 */
#include "controls/SkinRegion.h"

#include <QPainter>
#include <QWidget>
#include <vector>

#include "controls/SkinResources.h"
#include "controls/WaitCursor.h"

QRegion SkinRegionFromImage(const QImage& skin, QSize size) {
    // RGB32 stores each pixel as one QRgb, which the cast of the scan line below relies on.
    const QImage img = skin.isNull() ? QImage() : skin.convertToFormat(QImage::Format_RGB32);
    std::vector<QRect> runs;
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* row =
            y < img.height() ? reinterpret_cast<const QRgb*>(img.constScanLine(y)) : nullptr;
        // Key pixels are looked for only left of this column; beyond the image everything belongs
        // to the region.
        const int nKeyWidth = row ? qMin(img.width(), size.width()) : 0;
        int x = 0;
        while (x < size.width()) {
            while (x < nKeyWidth && IsSkinKey(row[x])) ++x;
            const int nStart = x;
            while (x < size.width() && !(x < nKeyWidth && IsSkinKey(row[x]))) ++x;
            // In a row 5 wide with key pixels at columns 0 and 3, this adds runs at 1 (width 2)
            // and 4 (width 1). A row ending in key pixels adds no empty run.
            if (x > nStart) runs.emplace_back(nStart, y, x - nStart, 1);
        }
    }
    // Runs of one-pixel rows, sorted by row and then column, are y-x banded as
    // setRects requires.
    QRegion region;
    if (!runs.empty()) region.setRects(runs.data(), int(runs.size()));
    return region;
}

void ApplySkinRegion(QWidget* pWnd, int nBitmapId) {
    CWaitCursor wait;
    const QRegion region = SkinRegionFromImage(LoadSkinImage(nBitmapId), pWnd->size());
    pWnd->setMask(region);
}

BOOL PaintSkinBackground(QWidget* pWnd, QPainter& dc, int nBitmapId) {
    const QPixmap skin = LoadSkinBitmap(nBitmapId);
    if (skin.isNull()) return TRUE;
    if (pWnd->testAttribute(Qt::WA_TranslucentBackground) && !pWnd->mask().isEmpty())
        dc.setClipRegion(pWnd->mask(), Qt::IntersectClip);
    dc.drawPixmap(0, 0, skin, 0, 0, pWnd->width(), pWnd->height());
    return TRUE;
}
