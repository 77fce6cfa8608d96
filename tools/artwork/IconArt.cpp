/*
 * Draws the application icon at a requested pixel size and writes it out as a theme tree of PNG
 * files plus one SVG. A single painter routine serves both outputs: it maps a 64-unit design to
 * pixels and rounds edges and stroke widths for that size. The PNG path gives it a transparent
 * image, the SVG path a generator at 64, where one unit is one pixel.
 */
#include "IconArt.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgGenerator>
#include <cmath>

namespace {

// The design is laid out on a 64-unit square; s turns units into pixels.
struct SGrid {
    double s;
    double Px(double dUnits) const { return dUnits * s; }
    double Snap(double dUnits) const { return std::round(dUnits * s); }  // to a pixel edge
    // A stroke's centre on the grid: edges on whole pixels for a stroke nWidth wide.
    double Centre(double dUnits, int nWidth) const {
        // An odd stroke needs its centre in the middle of a pixel, an even one on a pixel edge. At
        // size 16, 15 units are 3.75, so a stroke of 1 is centred at 3.5 and fills pixel 3; at
        // size 48 they are 11.25, so a stroke of 2 is centred at 11.
        return nWidth % 2 ? std::floor(dUnits * s) + 0.5 : std::round(dUnits * s);
    }
};

// Never below 1, because Qt treats a pen of width 0 as a cosmetic line and not as no line.
int StrokeWidth(double dUnits, const SGrid& g) { return qMax(1, int(std::lround(g.Px(dUnits)))); }

}  // namespace

void PaintAppIcon(QPainter& p, int nSize) {
    const SGrid g{nSize / 64.0};
    p.setRenderHint(QPainter::Antialiasing);

    // The tile: transparent margin, gold frame on whole pixels.
    const double dMargin = std::floor(g.Px(2));
    const int nFrame = StrokeWidth(2, g);
    // The pen straddles its path, so half its width is added to put the outer edge on the margin.
    // Size 64 gives 2 + 1 = 3.
    const double dInset = dMargin + nFrame / 2.0;
    const QRectF frame(dInset, dInset, nSize - 2 * dInset, nSize - 2 * dInset);
    QLinearGradient fill(QPointF(dMargin, dMargin), QPointF(nSize - dMargin, nSize - dMargin));
    fill.setColorAt(0, QColor(40, 150, 158));
    fill.setColorAt(1, QColor(6, 46, 54));
    p.setPen(QPen(QColor(246, 190, 92), nFrame));
    p.setBrush(fill);
    p.drawRoundedRect(frame, g.Px(13), g.Px(13));

    // A soft light from the top; below 32 pixels it would only blur the arrow.
    if (nSize >= 32) {
        QRadialGradient glow(QPointF(g.Px(32), g.Px(24)), g.Px(30));
        glow.setColorAt(0, QColor(180, 250, 240, 110));
        glow.setColorAt(1, QColor(180, 250, 240, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRoundedRect(frame.adjusted(g.Px(2), g.Px(2), -g.Px(2), -g.Px(2)), g.Px(11), g.Px(11));
    }

    // A downward arrow into a tray: the downloader's sign.
    QPainterPath arrow;
    // Each corner is rounded separately. At size 16 the shaft runs from x = 7 to 9 and the head
    // from 5 to 11, with the tip at 8.
    arrow.moveTo(g.Snap(27), g.Snap(12));
    arrow.lineTo(g.Snap(37), g.Snap(12));
    arrow.lineTo(g.Snap(37), g.Snap(28));
    arrow.lineTo(g.Snap(45), g.Snap(28));
    arrow.lineTo(g.Snap(32), g.Snap(42));
    arrow.lineTo(g.Snap(19), g.Snap(28));
    arrow.lineTo(g.Snap(27), g.Snap(28));
    arrow.closeSubpath();
    QLinearGradient gold(0, g.Px(12), 0, g.Px(42));
    gold.setColorAt(0, QColor(255, 226, 150));
    gold.setColorAt(1, QColor(236, 150, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(gold);
    p.drawPath(arrow);

    const int nTray = StrokeWidth(3, g);
    p.setPen(QPen(QColor(236, 248, 248), nTray, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tray;
    tray.moveTo(g.Centre(15, nTray), g.Centre(40, nTray));
    tray.lineTo(g.Centre(15, nTray), g.Centre(49, nTray));
    tray.lineTo(g.Centre(49, nTray), g.Centre(49, nTray));
    tray.lineTo(g.Centre(49, nTray), g.Centre(40, nTray));
    p.drawPath(tray);
}

QImage PaintAppIcon(int nSize) {
    QImage img(nSize, nSize, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and the corners outside the tile are never painted.
    img.fill(Qt::transparent);
    QPainter p(&img);
    PaintAppIcon(p, nSize);
    p.end();
    return img;
}

// Stops at the first failure and leaves the files written so far in place. pError must point to a
// string, since it is written without a null test.
bool WriteIconTheme(const QString& strDir, const QString& strName, QString* pError) {
    const QDir dir(strDir);
    for (int nSize : kIconThemeSizes) {
        const QString strSub = QStringLiteral("%1x%1/apps").arg(nSize);
        const QString strPath = dir.filePath(strSub + QLatin1Char('/') + strName + QStringLiteral(".png"));
        QImageWriter writer(strPath, "png");
        // The folder is created first, as the writer does not create it.
        if (!dir.mkpath(strSub) || !writer.write(PaintAppIcon(nSize))) {
            *pError = strPath + QStringLiteral(": ") + writer.errorString();
            return false;
        }
    }
    // The scalable icon: the same drawing on the 64-unit grid, recorded as SVG.
    QBuffer svg;
    QSvgGenerator generator;
    generator.setOutputDevice(&svg);
    generator.setSize(QSize(64, 64));
    generator.setViewBox(QRect(0, 0, 64, 64));
    generator.setResolution(96);
    generator.setTitle(QStringLiteral("ZQ3官方下载器"));
    {
        // The end of this block destroys the painter, which completes the SVG; svg.data() may only
        // be read after that.
        QPainter p(&generator);
        PaintAppIcon(p, 64);
    }
    const QString strSvg = dir.filePath(QStringLiteral("scalable/apps/") + strName + QStringLiteral(".svg"));
    QFile file(strSvg);
    if (!dir.mkpath(QStringLiteral("scalable/apps")) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(svg.data()) != svg.data().size()) {
        *pError = strSvg + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}
