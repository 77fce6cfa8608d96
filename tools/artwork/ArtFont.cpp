/*
 * Registers one font file with Qt and builds fonts from its first family. LoadArtFont must succeed
 * before ArtFont is called, because the family name passes between them in a file-level string.
 */
#include "ArtFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace {
QString g_strFamily;
}

bool LoadArtFont() {
    const int nId =
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"));
    if (nId < 0) return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(nId);
    if (families.isEmpty()) return false;
    g_strFamily = families.first();
    return true;
}

QFont ArtFont(int nPixelSize, bool bBold) {
    QFont font(g_strFamily);
    font.setPixelSize(nPixelSize);
    font.setBold(bBold);
    font.setHintingPreference(QFont::PreferNoHinting);
    // NoFontMerging keeps Qt from borrowing missing glyphs from other installed fonts.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias |
                                               QFont::NoFontMerging));
    return font;
}
