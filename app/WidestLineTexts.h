#pragma once
#include <QStringList>

// The longest texts the engine writes into the main window's two status lines,
// made by the engine's own formats at their widest values: the window's font is
// chosen so that each of them shows whole.

// The detail line: the download detail (sizes like 1024.00MB, speeds like
// 999.99KB/s and 999.99MB/s, times like 23时59分59秒 and 99天23时59分), the
// checking text of each payload file at 100.000%, and the fixed tips.
QStringList WidestTipTexts();

// The status line: every download state.
QStringList WidestStatusTexts();
