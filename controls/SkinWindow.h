#pragma once
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "platform/WinTypes.h"

class QWidget;

// Top-left corner that centres a skin of size skin on a work area: its origin
// plus half its size minus half the skin's, each half an integer division
// truncating toward zero, taken separately; not clamped (the window may reach
// beyond the work area when it is the smaller).
QPoint CentredSkinOrigin(const QRect& workArea, QSize skin);

// True on Wayland, where the compositor alone places windows and a window's mask
// shapes only its input, not what the compositor shows of it.
bool IsWaylandPlatform();

// Skinned set-up of a captionless window: loads bitmap nBitmapId into bmpSkin,
// makes the window frameless, exactly the bitmap's size and centred on the
// primary screen's work area. On Wayland the window also gets an alpha channel,
// so that what lies outside its shape is see-through (PaintSkinBackground). Shaping (ApplySkinRegion) is left to the caller,
// which does it before or after placing its controls. Returns FALSE when the
// bitmap does not load (the window is then left as it was).
BOOL SkinWindowSetup(QWidget* pWnd, QPixmap& bmpSkin, int nBitmapId);
