#pragma once
#include <QColor>

// The colours the artwork shares, so that button faces sit seamlessly on the skins.
namespace art {
inline const QColor kPanelTop(14, 74, 82);
inline const QColor kPanelBottom(6, 40, 46);
inline const QColor kInset(5, 22, 26);        // the dark panel under texts and controls
inline const QColor kInsetRim(44, 122, 128);
inline const QColor kStrip(16, 84, 92);       // title strips behind the small glyph buttons
inline const QColor kStripLight(64, 150, 158);
inline const QColor kDialogBody(10, 50, 56);  // flat, so faces cropped anywhere match
inline const QColor kText(236, 248, 248);
inline const QColor kTextDim(150, 196, 198);
inline const QColor kGold(246, 190, 92);
}  // namespace art
