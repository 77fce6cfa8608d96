/*
 * Builds a font by pixel height and stretches it when a positive width is asked for.
 */
#include "dialogs/ListFont.h"

#include <QFontMetrics>
#include <QtGlobal>
#include <cstdlib>

QFont CreateListFont(int nHeight, int nWidth) {
    QFont font(QStringLiteral("宋体"));
    if (nHeight != 0) font.setPixelSize(std::abs(nHeight));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    if (nWidth > 0) {
        const int nNatural = QFontMetrics(font).averageCharWidth();
        // A natural width of 6 and a wanted width of 9 give 150 percent.
        if (nNatural > 0) font.setStretch(qBound(1, nWidth * 100 / nNatural, 4000));
    }
    return font;
}
