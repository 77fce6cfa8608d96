#pragma once
#include <QImage>
#include <QPixmap>
#include <QRgb>

// Pure red marks the outside of a window in a skin bitmap; compared exactly.
constexpr QRgb SKIN_KEY_COLOUR = 0xFF0000;  // RGB(255, 0, 0), alpha ignored

// A bitmap of the program's resources by id (":/bitmap/<id>"); null when there is none.
QPixmap LoadSkinBitmap(int nBitmapId);
QImage LoadSkinImage(int nBitmapId);

inline bool IsSkinKey(QRgb rgb) { return (rgb & 0xFFFFFF) == SKIN_KEY_COLOUR; }
