#pragma once
#include <QImage>

// The three window skins, outline and key colour included.
QImage PaintMainSkin();                 // 131: 700 x 492
QImage PaintSettingsSkin();             // 170: 319 x 166
QImage PaintConnectionSkin();           // 180: 579 x 426

// Shared painting helpers for skins and faces.
class QPainter;
class QRectF;
class QFont;
class QColor;
class QString;
// Text with a soft halo: the halo is the text drawn again around it with low alpha.
void DrawGlowText(QPainter& p, const QRectF& rc, int nFlags, const QString& text, const QFont& font,
                  const QColor& colour, const QColor& glow, int nRadius);
