#pragma once
#include <QColor>

template <class IsKey>
void ApplyOutline(QImage& image, IsKey isKey) {
    const int w = image.width();
    const int h = image.height();
    auto key = [&](int x, int y) { return x < 0 || y < 0 || x >= w || y >= h || isKey(x, y); };
    const QImage art = image.copy();
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (key(x, y)) {
                row[x] = kKeyColour;
                continue;
            }
            // A light rim where the outline faces up or left, a dark one facing down or right.
            const bool bLit = key(x, y - 1) || key(x - 1, y) || key(x - 1, y - 1);
            const bool bShade = key(x, y + 1) || key(x + 1, y) || key(x + 1, y + 1);
            QRgb c = art.pixel(x, y);
            if (bLit)
                c = qRgb(104, 196, 200);
            else if (bShade)
                c = qRgb(3, 28, 32);
            if ((c & 0xFFFFFF) == 0xFF0000) c = qRgb(254, 0, 0);
            row[x] = c | 0xFF000000;
        }
    }
}
