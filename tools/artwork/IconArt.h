#pragma once
#include <QImage>
#include <QString>

class QPainter;

// The application icon: a teal tile with a gold frame and a gold arrow into a
// white tray. It is drawn for each size on that size's own pixel grid (frame,
// arrow and tray edges fall on whole pixels, strokes stay at least a pixel
// wide, the glow is left out where it would only blur), never scaled from
// another size.
void PaintAppIcon(QPainter& p, int nSize);
QImage PaintAppIcon(int nSize);  // nSize x nSize ARGB

// The sizes of the icon theme's fixed-size folders ("<n>x<n>/apps").
inline constexpr int kIconThemeSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Writes the icon theme tree under strDir: <n>x<n>/apps/<strName>.png for each
// size and scalable/apps/<strName>.svg. False with a message on failure.
bool WriteIconTheme(const QString& strDir, const QString& strName, QString* pError);
