#pragma once
#include <QFont>
#include <QList>
#include <QStringList>

// Texts that one line must show whole, and the room it has for them.
struct SLineTexts {
    QStringList texts;
    int nWidth;   // pixels the text may take from the line's left edge
    int nHeight;  // the line's height
};

// The face and pixel size for lines of text drawn over artwork of a fixed layout:
// the largest pixel size, from templateFont's own down to nMinPixelSize, at which
// one of the faces fits every text of every line, the faces taken in the order
// given at each size. Faces the system lacks are passed over; when it has none of
// them, the template as the system substitutes it. Measured, because a face that
// stands in for the one the layout was drawn for is often wider. When nothing
// fits, the first face at nMinPixelSize.
QFont FittingFont(const QFont& templateFont, const QStringList& faces,
                  const QList<SLineTexts>& lines, int nMinPixelSize);
