/*
 * Paints the three window skins with QPainter and returns them as finished images. Each Paint
 * function draws its layers from back to front, closes the painter and then lets ApplyOutline
 * stamp the key colour and the rim. The helpers share one painter, so pens, brushes and render
 * hints set by one stay in force for the next; only DrawGlowText saves and restores them.
 * Positions are fixed pixel numbers that must agree with the geometry in SkinOutline.cpp and with
 * the rectangles main.cpp copies out as button backgrounds.
 */
#include "SkinArt.h"

#include <QLinearGradient>
#include <cmath>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "ArtFont.h"
#include "ArtPalette.h"
#include "SkinOutline.h"

namespace {

// Small deterministic generator for the star field and the ridge lines.
class CLcg {
public:
    explicit CLcg(quint32 nSeed) : m_nState(nSeed) {}
    double Next() {  // [0, 1)
        // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus. Next drops the
        // low 8 bits, the least random ones in such a generator, and divides the other 24 by 2^24,
        // so the result stays below 1.
        m_nState = m_nState * 1664525u + 1013904223u;
        return double(m_nState >> 8) / double(1u << 24);
    }

private:
    quint32 m_nState;
};

// Builds a closed hill silhouette from x = -20 to 720, so both ends lie outside the 700-pixel
// skin. Each peak takes three draws in a fixed order (peak x, peak y, valley y), so an added or
// moved Next call reshapes the range. With base 214 and amplitude 70, peaks fall between y 144 and
// 182.5, valleys between 196.5 and 214.
QPainterPath Ridge(double dBaseY, double dAmplitude, int nPeaks, quint32 nSeed, double dBottom) {
    CLcg rng(nSeed);
    QPainterPath path;
    path.moveTo(-20, dBottom);
    const double dStep = 740.0 / nPeaks;
    double x = -20;
    path.lineTo(x, dBaseY);
    for (int i = 0; i < nPeaks; ++i) {
        const double dPeakX = x + dStep * (0.35 + 0.3 * rng.Next());
        const double dPeakY = dBaseY - dAmplitude * (0.45 + 0.55 * rng.Next());
        const double dValleyX = x + dStep;
        const double dValleyY = dBaseY - dAmplitude * 0.25 * rng.Next();
        path.quadTo(dPeakX - dStep * 0.15, dPeakY + dAmplitude * 0.1, dPeakX, dPeakY);
        path.quadTo(dPeakX + dStep * 0.2, dPeakY + dAmplitude * 0.15, dValleyX, dValleyY);
        x = dValleyX;
    }
    path.lineTo(720, dBottom);
    path.closeSubpath();
    return path;
}

void FillVertical(QPainter& p, const QRectF& rc, const QColor& top, const QColor& bottom) {
    QLinearGradient g(rc.topLeft(), rc.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(rc, g);
}

// A recessed dark panel with a faint rim and an inner shadow along its top.
void DrawInset(QPainter& p, const QRectF& rc, double dRadius, const QColor& fill) {
    QPainterPath path;
    path.addRoundedRect(rc, dRadius, dRadius);
    p.fillPath(path, fill);
    QLinearGradient shade(rc.topLeft(), rc.topLeft() + QPointF(0, 10));
    shade.setColorAt(0, QColor(0, 0, 0, 110));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillPath(path, shade);
    p.setPen(QPen(QColor(art::kInsetRim.red(), art::kInsetRim.green(), art::kInsetRim.blue(), 150), 1));
    p.setBrush(Qt::NoBrush);
    // Half a pixel outwards puts the one-pixel pen exactly on the pixels just outside rc when rc
    // has whole-number edges. The radius grows by the same half, which keeps the corners
    // concentric.
    p.drawRoundedRect(rc.adjusted(-0.5, -0.5, 0.5, 0.5), dRadius + 0.5, dRadius + 0.5);
}

void DrawDiamond(QPainter& p, QPointF c, double r, const QColor& colour) {
    QPainterPath d;
    d.moveTo(c.x(), c.y() - r);
    d.lineTo(c.x() + r, c.y());
    d.lineTo(c.x(), c.y() + r);
    d.lineTo(c.x() - r, c.y());
    d.closeSubpath();
    p.fillPath(d, colour);
}

void DrawKeyArt(QPainter& p) {
    const QRectF band(0, 22, 700, 290);
    // Night sky over the ridges.
    QLinearGradient sky(band.topLeft(), band.bottomLeft());
    sky.setColorAt(0.0, QColor(6, 42, 50));
    sky.setColorAt(0.55, QColor(20, 98, 106));
    sky.setColorAt(0.8, QColor(14, 72, 80));
    sky.setColorAt(1.0, art::kPanelTop);
    p.fillRect(band, sky);

    CLcg rng(131);
    for (int i = 0; i < 90; ++i) {
        const double x = 8 + 684 * rng.Next();
        const double y = 60 + 130 * rng.Next();
        // The product of two draws leans towards small values, so stars near the upper limit of
        // 1.6 are rare.
        const double r = 0.5 + 1.1 * rng.Next() * rng.Next();
        const int a = 70 + int(150 * rng.Next());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 250, 250, a));
        p.drawEllipse(QPointF(x, y), r, r);
    }

    // A large pale moon behind the ridges, with a wide halo.
    const QPointF moon(556, 128);
    QRadialGradient halo(moon, 150);
    halo.setColorAt(0.0, QColor(170, 240, 232, 120));
    halo.setColorAt(0.3, QColor(90, 200, 200, 50));
    halo.setColorAt(1.0, QColor(40, 140, 150, 0));
    p.fillRect(band, halo);
    QRadialGradient disc(moon + QPointF(-10, -10), 46);
    disc.setColorAt(0.0, QColor(246, 255, 250));
    disc.setColorAt(0.8, QColor(196, 238, 232));
    disc.setColorAt(1.0, QColor(150, 214, 210));
    // No pen is set here: the moon has no outline because the star loop left Qt::NoPen in the
    // painter.
    p.setBrush(disc);
    p.drawEllipse(moon, 38, 38);

    // Three ranges of hills, the farther ones lighter, with mist between them.
    p.fillPath(Ridge(214, 70, 5, 7, 320), QColor(28, 110, 118));
    QLinearGradient mist(0, 190, 0, 260);
    mist.setColorAt(0, QColor(180, 240, 240, 0));
    mist.setColorAt(0.6, QColor(180, 240, 240, 46));
    mist.setColorAt(1, QColor(180, 240, 240, 0));
    p.fillRect(QRectF(0, 190, 700, 70), mist);
    p.fillPath(Ridge(250, 62, 7, 21, 320), QColor(15, 78, 86));
    p.fillPath(Ridge(286, 46, 9, 33, 330), QColor(9, 52, 60));
    // Fades the rows from 280 to 310 into kPanelTop, the colour with which PaintMainSkin starts
    // the body fill at y 310, so the picture runs into the panel without a seam.
    FillVertical(p, QRectF(0, 280, 700, 30), QColor(9, 52, 60, 0), art::kPanelTop);

    // The slogan over the sky on the left.
    DrawGlowText(p, QRectF(46, 80, 420, 48), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("踏上新的征程"),
                 ArtFont(38, true), QColor(255, 244, 214), QColor(246, 170, 70, 60), 3);
    DrawGlowText(p, QRectF(50, 132, 420, 24), Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral("万里江山  与君同游"), ArtFont(17), art::kTextDim, QColor(0, 0, 0, 90), 1);
    p.fillRect(QRectF(50, 162, 150, 2), QColor(246, 190, 92, 200));
    p.fillRect(QRectF(200, 162, 60, 2), QColor(246, 190, 92, 70));
}

void DrawTabAndStrip(QPainter& p) {
    // The tab: a lighter band with the title.
    QLinearGradient tab(0, 22, 0, 57);
    tab.setColorAt(0, QColor(34, 124, 132));
    tab.setColorAt(1, QColor(14, 78, 86));
    QPainterPath tabPath;
    // The corners trace the tab of IsMainSkinKey: columns 187 to 523 in row 22 and 153 to 557 in
    // row 56. The right-hand numbers are one larger because a path edge lies at the end of the
    // last pixel. Change both places together.
    tabPath.moveTo(187, 22);
    tabPath.lineTo(524, 22);
    tabPath.lineTo(558, 57);
    tabPath.lineTo(153, 57);
    tabPath.closeSubpath();
    p.fillPath(tabPath, tab);
    DrawGlowText(p, QRectF(187, 23, 337, 32), Qt::AlignCenter, QStringLiteral("ZQ3 官方下载器"),
                 ArtFont(18, true), art::kText, QColor(120, 230, 230, 50), 2);
    DrawDiamond(p, QPointF(232, 39), 4, art::kGold);
    DrawDiamond(p, QPointF(478, 39), 4, art::kGold);
    p.fillRect(QRectF(242, 38.5, 20, 1), QColor(246, 190, 92, 140));
    p.fillRect(QRectF(448, 38.5, 20, 1), QColor(246, 190, 92, 140));

    // The raised strip for the window buttons: flat, so the glyph faces blend in.
    QPainterPath strip;
    strip.moveTo(536, 34);  // the tab's right shoulder runs along x = y + 502
    strip.lineTo(700, 34);
    strip.lineTo(700, 55);
    strip.lineTo(557, 55);
    strip.closeSubpath();
    // Without antialiasing a pixel is either full kStrip or untouched, so the slanted left edge
    // gets no blended tones. The hint must come back on afterwards, since DrawControlPanel draws
    // its rounded panels with the same painter.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(strip, art::kStrip);
    p.setRenderHint(QPainter::Antialiasing, true);
}

void DrawControlPanel(QPainter& p) {
    // The dark panel that holds the status lines, the progress bar and the buttons.
    DrawInset(p, QRectF(30, 304, 640, 118), 10, art::kInset);
    // Groove of the progress bar (the bar itself is drawn by the program).
    DrawInset(p, QRectF(179, 349, 325, 29), 4, QColor(2, 12, 14));
    // A thin divider between the tip line and the status line.
    QLinearGradient div(42, 0, 500, 0);
    div.setColorAt(0, QColor(80, 170, 176, 0));
    div.setColorAt(0.2, QColor(80, 170, 176, 110));
    div.setColorAt(1, QColor(80, 170, 176, 0));
    p.fillRect(QRectF(42, 346, 460, 1), div);

    // Slot for the web panel's link line.
    DrawInset(p, QRectF(24, 456, 340, 18), 4, art::kInset);

    // A quiet emblem at the bottom right.
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath hex;
    const QPointF c(598, 452);
    for (int i = 0; i < 6; ++i) {
        // Starting at 30 degrees puts corners at the top and bottom and upright sides left and
        // right. As y grows downwards, i = 1, at 90 degrees, is the bottom corner (598, 470).
        const double a = (60.0 * i + 30.0) * 3.14159265358979 / 180.0;
        const QPointF pt(c.x() + 18 * std::cos(a), c.y() + 18 * std::sin(a));
        if (i == 0)
            hex.moveTo(pt);
        else
            hex.lineTo(pt);
    }
    hex.closeSubpath();
    p.setPen(QPen(QColor(246, 190, 92, 200), 1.6));
    p.setBrush(QColor(10, 44, 50));
    p.drawPath(hex);
    DrawGlowText(p, QRectF(580, 440, 36, 24), Qt::AlignCenter, QStringLiteral("Z"), ArtFont(20, true), art::kGold,
                 QColor(0, 0, 0, 0), 0);
    DrawGlowText(p, QRectF(622, 436, 60, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ZQ3"),
                 ArtFont(17, true), art::kText, QColor(0, 0, 0, 0), 0);
    DrawGlowText(p, QRectF(622, 454, 60, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("官方下载器"),
                 ArtFont(11), art::kTextDim, QColor(0, 0, 0, 0), 0);
}

// Common frame of the two dialog skins: a flat header strip with the title, a flat body.
void DrawDialogFrame(QPainter& p, int w, int h, int nHeader, const QString& title) {
    // This fill must cover the whole image: the dialog Paint functions do not clear their QImage,
    // whose memory starts uninitialised.
    p.fillRect(QRect(0, 0, w, h), art::kDialogBody);
    p.fillRect(QRect(0, 0, w, nHeader), art::kStrip);
    QLinearGradient sheen(0, 0, 0, nHeader);
    sheen.setColorAt(0, QColor(255, 255, 255, 26));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(QRect(0, 0, w, nHeader / 2), sheen);
    p.fillRect(QRect(0, nHeader, w, 1), art::kStripLight);
    p.fillRect(QRect(0, nHeader + 1, w, 1), QColor(3, 26, 30));
    DrawDiamond(p, QPointF(20, nHeader / 2.0), 4, art::kGold);
    DrawGlowText(p, QRectF(32, 0, 200, nHeader), Qt::AlignLeft | Qt::AlignVCenter, title, ArtFont(16, true),
                 art::kText, QColor(120, 230, 230, 50), 2);
    // A faint glow along the bottom edge.
    QLinearGradient foot(0, h - 24, 0, h);
    foot.setColorAt(0, QColor(60, 170, 176, 0));
    foot.setColorAt(1, QColor(60, 170, 176, 40));
    p.fillRect(QRect(0, h - 24, w, 24), foot);
}

}  // namespace

void DrawGlowText(QPainter& p, const QRectF& rc, int nFlags, const QString& text, const QFont& font,
                  const QColor& colour, const QColor& glow, int nRadius) {
    p.save();
    p.setFont(font);
    if (nRadius > 0 && glow.alpha() > 0) {
        p.setPen(glow);
        // Draws the text once at each offset in a square except the centre: radius 3 gives 7 x 7 -
        // 1 = 48 passes. Overlapping passes add up, so a larger radius makes the halo denser as
        // well as wider.
        for (int dy = -nRadius; dy <= nRadius; ++dy)
            for (int dx = -nRadius; dx <= nRadius; ++dx)
                if (dx || dy) p.drawText(rc.translated(dx, dy), nFlags, text);
    }
    p.setPen(QColor(0, 0, 0, 120));
    p.drawText(rc.translated(0, 1), nFlags, text);
    p.setPen(colour);
    p.drawText(rc, nFlags, text);
    p.restore();
}

QImage PaintMainSkin() {
    QImage img(700, 492, QImage::Format_RGB32);
    // Rows 0 to 21 lie above all that is painted below, so only this fill gives them defined
    // pixels before ApplyOutline runs.
    img.fill(art::kPanelBottom);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        FillVertical(p, QRectF(0, 22, 700, 470), art::kPanelTop, art::kPanelBottom);
        DrawKeyArt(p);
        FillVertical(p, QRectF(0, 310, 700, 182), art::kPanelTop, art::kPanelBottom);
        DrawTabAndStrip(p);
        DrawControlPanel(p);
    }
    // Comes last, because any later painting could cover the key pixels and the rim.
    ApplyOutline(img, [](int x, int y) { return IsMainSkinKey(x, y); });
    return img;
}

QImage PaintSettingsSkin() {
    QImage img(319, 166, QImage::Format_RGB32);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        DrawDialogFrame(p, 319, 166, 44, QStringLiteral("限速设置"));
        const QFont label = ArtFont(14);
        DrawGlowText(p, QRectF(18, 64, 68, 25), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("下载速度"),
                     label, art::kText, QColor(0, 0, 0, 0), 0);
        DrawGlowText(p, QRectF(18, 111, 68, 25), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("上传速度"),
                     label, art::kText, QColor(0, 0, 0, 0), 0);
        for (int y : {64, 111}) {
            // Frame around the edit box and a well for its two arrow buttons.
            p.setPen(QPen(art::kInsetRim, 1));
            p.setBrush(Qt::NoBrush);
            // The half-pixel edges centre the pen on whole pixels: for y = 64 the straight sides
            // take columns 88 and 189 and rows 62 and 89.
            p.drawRoundedRect(QRectF(88.5, y - 1.5, 101, 27), 2, 2);
            // The first well spans x 191 to 222 and y 61 to 92, and main.cpp copies both chevron
            // backgrounds out of it, at (193, 63) and (193, 78). If the well moves, those
            // rectangles must follow.
            DrawInset(p, QRectF(191, y - 3, 31, 31), 3, art::kInset);
        }
    }
    // The size given here must match the image, because IsDialogSkinKey measures the right and
    // bottom corners from it.
    ApplyOutline(img, [](int x, int y) { return IsDialogSkinKey(319, 166, x, y); });
    return img;
}

QImage PaintConnectionSkin() {
    QImage img(579, 426, QImage::Format_RGB32);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // The frame's bottom glow starts at y 402 and so reaches into the area at (217, 370), 152
        // x 48, that main.cpp copies as the close button's background.
        DrawDialogFrame(p, 579, 426, 44, QStringLiteral("连接信息"));
        // The inner panel that holds the peer list.
        DrawInset(p, QRectF(12, 57, 531, 288), 6, art::kInset);
    }
    ApplyOutline(img, [](int x, int y) { return IsDialogSkinKey(579, 426, x, y); });
    return img;
}
