#pragma once
#include <QImage>
#include <QRegion>
#include <QSize>

#include "platform/WinTypes.h"

class QPainter;
class QWidget;

// The region (0, 0, size) minus every key-coloured pixel of the skin. Pixels
// outside the skin image are not key. Built from the row runs of non-key pixels
// in one step.
QRegion SkinRegionFromImage(const QImage& skin, QSize size);

// Shapes the window to its skin: its current rectangle minus the key pixels of
// bitmap nBitmapId, under the wait cursor. A skin that does not load leaves the
// window rectangular.
void ApplySkinRegion(QWidget* pWnd, int nBitmapId);

// Draws bitmap nBitmapId at (0, 0) of the window, loading it anew each time.
// A see-through window (Wayland) is drawn only inside its mask, so the outside
// stays clear. The whole body of a skinned window's background painting; returns TRUE.
BOOL PaintSkinBackground(QWidget* pWnd, QPainter& dc, int nBitmapId);
