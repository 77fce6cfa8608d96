/*
 * Paints the button faces, arrows and progress pattern as opaque images. The face painters start
 * from a copy of the skin piece, or from a flat strip colour, then lay down glow or backing, body
 * and label or glyph in that order, since later layers cover earlier ones. The face state picks
 * the colours and moves the label or glyph down slightly when pressed. Each face leaves through
 * Finish, which keeps the key colour out; the progress pattern is computed pixel by pixel without
 * it.
 */
#include "FaceArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ArtFont.h"
#include "ArtPalette.h"
#include "SkinArt.h"

namespace {

QColor Lighter(const QColor& c, int nPercent) { return c.lighter(nPercent); }

// Faces are opaque and never carry the key colour.
QImage Finish(QImage img) {
    // The conversion guarantees 32-bit pixels, which the QRgb cast below relies on.
    img = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        // The mask drops the alpha byte, so only the colour is compared. Pure red moves one step
        // to 254, which is not visible but no longer equals the key.
        for (int x = 0; x < img.width(); ++x)
            if ((row[x] & 0xFFFFFF) == 0xFF0000) row[x] = qRgb(254, 0, 0);
    }
    return img;
}

// The colours of one big button in one state; glow is used for the hover outline only.
struct SButtonColours {
    QColor top, bottom, border, glow;
};

// Starts from the normal colours of the green or orange button and derives the other states from
// them, so a change to the base colours carries over to hover and pressed.
SButtonColours BigColours(bool bGreen, EFace face) {
    SButtonColours c = bGreen ? SButtonColours{QColor(128, 222, 96), QColor(34, 138, 46), QColor(18, 84, 26),
                                               QColor(150, 255, 140)}
                              : SButtonColours{QColor(255, 184, 72), QColor(218, 98, 18), QColor(110, 46, 6),
                                               QColor(255, 200, 110)};
    // Border and glow stay as they are; only the fill changes with the state.
    if (face == EFace::Hover) {
        c.top = Lighter(c.top, 112);
        c.bottom = Lighter(c.bottom, 122);
    } else if (face == EFace::Pressed) {
        c.top = c.top.darker(135);
        c.bottom = c.bottom.darker(125);
    }
    return c;
}

}  // namespace

QImage PaintBigButton(const QImage& bg, const QString& label, EFace face, bool bGreen) {
    // QImage shares its pixels until one copy is written to, so painting here leaves the caller's
    // bg unchanged.
    QImage img = bg.convertToFormat(QImage::Format_RGB32);
    const SButtonColours c = BigColours(bGreen, face);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin of 3.5 leaves room for the hover glow: its widest stroke is 6 pixels, reaches 3
    // outside the body and so ends at 0.5.
    const QRectF body(3.5, 3.5, 133, 45);
    if (face == EFace::Hover) {  // outer glow
        for (int i = 3; i >= 1; --i) {
            QColor g = c.glow;
            // The strokes run from wide and faint to narrow and strong: width 6 with alpha 40, 4
            // with 60, 2 with 80. They overlap, so the glow grows denser towards the edge.
            g.setAlpha(40 + 20 * (3 - i));
            p.setPen(QPen(g, 2.0 * i));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(body, 10, 10);
        }
    }
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0, c.top);
    fill.setColorAt(1, c.bottom);
    p.setPen(QPen(c.border, 1.2));
    p.setBrush(fill);
    // The opaque fill hides the inner half of the glow strokes.
    p.drawRoundedRect(body, 10, 10);
    if (face != EFace::Pressed) {  // gloss over the upper half
        QPainterPath gloss;
        // The bottom edge rises by half the body height, to y = 26, which is also where the
        // gradient below ends.
        gloss.addRoundedRect(body.adjusted(3, 2, -3, -body.height() / 2), 8, 8);
        QLinearGradient g(body.topLeft(), body.topLeft() + QPointF(0, body.height() / 2));
        g.setColorAt(0, QColor(255, 255, 255, face == EFace::Hover ? 130 : 100));
        g.setColorAt(1, QColor(255, 255, 255, 10));
        p.fillPath(gloss, g);
    } else {  // inner shadow
        QPainterPath inner;
        inner.addRoundedRect(body.adjusted(1, 1, -1, -1), 9, 9);
        // The shadow fades out over the top 12 pixels; below that the gradient stays fully
        // transparent, so the rest of the path changes nothing.
        QLinearGradient g(body.topLeft(), body.topLeft() + QPointF(0, 12));
        g.setColorAt(0, QColor(0, 0, 0, 90));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillPath(inner, g);
    }
    const int nShift = face == EFace::Pressed ? 1 : 0;
    // The rectangle moves but keeps its size, so a pressed label sits exactly one pixel lower.
    DrawGlowText(p, QRectF(0, nShift, 140, 52), Qt::AlignCenter, label, ArtFont(22, true), QColor(255, 255, 255),
                 QColor(c.border.red(), c.border.green(), c.border.blue(), 90), 1);
    p.end();
    return Finish(img);
}

QImage PaintSmallButton(const QImage& bg, const QString& label, EFace face) {
    QImage img = bg.convertToFormat(QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // With a pen 1 pixel wide, the half-pixel coordinates put the straight border edges on whole
    // pixels.
    const QRectF body(1.5, 1.5, 65, 25);
    QColor top(34, 96, 104), bottom(12, 46, 52), border(74, 160, 166);
    if (face == EFace::Hover) {
        top = QColor(52, 138, 146);
        bottom = QColor(20, 74, 82);
        border = QColor(150, 232, 232);
    } else if (face == EFace::Pressed) {
        // Pressed runs from dark to lighter, the reverse of the other states, which makes the
        // button look sunken.
        top = QColor(8, 34, 40);
        bottom = QColor(18, 62, 68);
        border = QColor(60, 130, 136);
    }
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(body, 5, 5);
    // The light line under the top edge suggests a raised face, so the pressed state goes without
    // it.
    if (face != EFace::Pressed) {
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        p.drawLine(QPointF(6, 3), QPointF(62, 3));
    }
    const int nShift = face == EFace::Pressed ? 1 : 0;
    const QColor text = face == EFace::Hover ? QColor(255, 255, 255) : QColor(222, 244, 244);
    // Outside hover the glow colour has alpha 0, so one call serves all states.
    DrawGlowText(p, QRectF(0, nShift, 68, 28), Qt::AlignCenter, label, ArtFont(13), text,
                 QColor(120, 230, 230, face == EFace::Hover ? 60 : 0), 1);
    p.end();
    return Finish(img);
}

QImage PaintGlyphButton(bool bClose, EFace face) {
    QImage img(20, 17, QImage::Format_RGB32);
    // There is no bg parameter here: the face matches the skin only while the strip behind it is
    // painted in kStrip.
    img.fill(art::kStrip);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // In the normal state only the glyph is drawn, straight on the strip.
    if (face != EFace::Normal) {
        QColor back = bClose ? QColor(196, 62, 44) : QColor(44, 134, 142);
        if (face == EFace::Pressed) back = back.darker(140);
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawRoundedRect(QRectF(0.5, 0.5, 19, 16), 3, 3);
    }
    const QColor ink = face == EFace::Normal ? QColor(196, 232, 234) : QColor(255, 255, 255);
    const double dShift = face == EFace::Pressed ? 1 : 0;
    if (bClose) {
        p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
        // The cross spans 8 x 8 units around (10, 8.5), the centre of the 20 x 17 face.
        p.drawLine(QPointF(6, 4.5 + dShift), QPointF(14, 12.5 + dShift));
        p.drawLine(QPointF(14, 4.5 + dShift), QPointF(6, 12.5 + dShift));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(5, 10 + dShift, 10, 2.2), 1, 1);
    }
    p.end();
    return Finish(img);
}

QImage PaintChevron(const QImage& bg, bool bUp, EFace face) {
    QImage img = bg.convertToFormat(QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (face != EFace::Normal) {
        p.setPen(Qt::NoPen);
        p.setBrush(face == EFace::Hover ? QColor(30, 96, 104) : QColor(4, 16, 20));
        p.drawRoundedRect(QRectF(0.5, 0.5, 26, 11), 3, 3);
    }
    const QColor ink = face == EFace::Hover ? QColor(200, 255, 250)
                                            : (face == EFace::Pressed ? QColor(92, 170, 174) : QColor(126, 212, 214));
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double dShift = face == EFace::Pressed ? 0.5 : 0;
    // For y0 = 2.5 an upward chevron has its tip at 2.5 and its ends at 5.5; a downward one swaps
    // the two, so both directions fill the same rows.
    for (double y0 : {2.5, 6.5}) {  // two stacked chevrons
        const double yTip = bUp ? y0 : y0 + 3;
        const double yEnd = bUp ? y0 + 3 : y0;
        QPainterPath v;
        v.moveTo(9, yEnd + dShift);
        v.lineTo(13.5, yTip + dShift);
        v.lineTo(18, yEnd + dShift);
        p.drawPath(v);
    }
    p.end();
    return Finish(img);
}

QImage PaintCloseBarButton(const QImage& bg, EFace face) {
    QImage img = bg.convertToFormat(QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // As on the big button, the margin holds the 3 pixels by which the widest glow stroke reaches
    // outside the body.
    const QRectF body(3.5, 4.5, 145, 39);
    QColor frame(236, 146, 48), top(24, 72, 80), bottom(8, 36, 42);
    if (face == EFace::Hover) {
        frame = QColor(255, 196, 100);
        top = QColor(40, 110, 118);
        bottom = QColor(14, 58, 66);
        for (int i = 3; i >= 1; --i) {
            p.setPen(QPen(QColor(255, 190, 100, 30 + 20 * (3 - i)), 2.0 * i));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(body, 8, 8);
        }
    } else if (face == EFace::Pressed) {
        frame = QColor(176, 100, 30);
        top = QColor(4, 22, 26);
        bottom = QColor(14, 48, 54);
    }
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(frame, 2));
    p.setBrush(fill);
    p.drawRoundedRect(body, 8, 8);
    const double dShift = face == EFace::Pressed ? 1 : 0;
    DrawGlowText(p, QRectF(0, dShift, 152, 48), Qt::AlignCenter, QStringLiteral("关闭"), ArtFont(18, true),
                 QColor(255, 255, 255), QColor(0, 0, 0, 0), 0);
    // Double chevrons on both sides, pointing at the label.
    p.setPen(QPen(frame, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    for (int side : {-1, 1}) {
        for (double dOffset : {0.0, 7.0}) {
            // Mirrored around x = 76, the middle of the face. On the left the outer ends lie at 30
            // and 37 with tips at 35 and 42; on the right at 122 and 115 with tips at 117 and 110.
            const double xOuter = 76 + side * (46 - dOffset);
            const double xTip = xOuter - side * 5;
            QPainterPath v;
            v.moveTo(xOuter, 18 + dShift);
            v.lineTo(xTip, 24 + dShift);
            v.lineTo(xOuter, 30 + dShift);
            p.drawPath(v);
        }
    }
    p.end();
    return Finish(img);
}

QImage PaintProgressPattern() {
    // Vertical teal gradient, RGB(57, 165, 175) in the top row to RGB(4, 71, 79) in the bottom row.
    QImage img(1, 19, QImage::Format_RGB32);
    const int top[3] = {57, 165, 175};
    const int bottom[3] = {4, 71, 79};
    for (int y = 0; y < 19; ++y) {
        int c[3];
        // Dividing by 18, the last row's index, makes both end rows exact. The divisor is a double
        // so that the fraction survives until qRound: row 9 gives red 57 - 26.5 = 30.5, rounded to
        // 31.
        for (int i = 0; i < 3; ++i) c[i] = qRound(top[i] + (bottom[i] - top[i]) * y / 18.0);
        img.setPixel(0, y, qRgb(c[0], c[1], c[2]));
    }
    return img;
}
