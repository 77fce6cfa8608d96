/*
 * Tries sizes from large to small and, within each size, the faces in the caller's order,
 * returning the first pair that FitsLine accepts for every line.
 */
#include "controls/FittingFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

namespace {

bool FitsLine(const QFont& font, const SLineTexts& line) {
    const QFontMetrics metrics(font);
    if (metrics.height() > line.nHeight) return false;
    for (const QString& text : line.texts)
        if (metrics.horizontalAdvance(text) > line.nWidth) return false;
    return true;
}

}  // namespace

QFont FittingFont(const QFont& templateFont, const QStringList& faces,
                  const QList<SLineTexts>& lines, int nMinPixelSize) {
    QList<QFont> candidates;
    for (const QString& family : faces) {
        // Qt would silently substitute another font for a missing family.
        if (!QFontDatabase::hasFamily(family)) continue;
        QFont face(templateFont);
        face.setFamilies({family});
        candidates.append(face);
    }
    // Keeps the list non-empty, which first() below relies on.
    if (candidates.isEmpty()) candidates.append(templateFont);
    // From the template's size in pixels, as the system draws its points.
    for (int nPixels = QFontInfo(templateFont).pixelSize(); nPixels >= nMinPixelSize; --nPixels) {
        for (QFont font : candidates) {
            font.setPixelSize(nPixels);
            bool bFits = true;
            for (const SLineTexts& line : lines) bFits = bFits && FitsLine(font, line);
            if (bFits) return font;
        }
    }
    // Also reached when the template starts below nMinPixelSize: 10 pixels with a minimum of 12
    // skips the loop and gives 12.
    QFont font = candidates.first();
    font.setPixelSize(nMinPixelSize);
    return font;
}
