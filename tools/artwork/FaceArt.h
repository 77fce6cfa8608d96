#pragma once
#include <QImage>
#include <QString>

// Button faces, arrows and the progress fill pattern. Every face is
// painted over the piece of skin it will sit on (bg), so its corners blend in.
enum class EFace { Normal, Hover, Pressed };

QImage PaintBigButton(const QImage& bg, const QString& label, EFace face, bool bGreen);  // 140 x 52
QImage PaintSmallButton(const QImage& bg, const QString& label, EFace face);             // 68 x 28
QImage PaintGlyphButton(bool bClose, EFace face);                                          // 20 x 17
QImage PaintChevron(const QImage& bg, bool bUp, EFace face);                               // 27 x 12
QImage PaintCloseBarButton(const QImage& bg, EFace face);                                  // 152 x 48
QImage PaintProgressPattern();                                                             // 1 x 19
