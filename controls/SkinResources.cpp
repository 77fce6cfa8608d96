/*
 * Maps a positive bitmap id to its resource path, so id 12 loads ":/bitmap/12"; zero and negative
 * ids give a null result.
 */
#include "controls/SkinResources.h"

#include <QString>

namespace {
QString BitmapPath(int nBitmapId) { return QStringLiteral(":/bitmap/%1").arg(nBitmapId); }
}  // namespace

QPixmap LoadSkinBitmap(int nBitmapId) {
    if (nBitmapId <= 0) return QPixmap();
    return QPixmap(BitmapPath(nBitmapId));
}

QImage LoadSkinImage(int nBitmapId) {
    if (nBitmapId <= 0) return QImage();
    return QImage(BitmapPath(nBitmapId));
}
