#pragma once
#include <QImage>

// Where the three window skins carry the key colour (pure red): the outside of
// each window. Everything here is exact pixel geometry.
bool IsMainSkinKey(int x, int y);                // 700 x 492 main window skin
bool IsDialogSkinKey(int w, int h, int x, int y);  // 319 x 166 and 579 x 426 dialog skins

constexpr QRgb kKeyColour = 0xFFFF0000;

// Sets the key pixels to pure red, gives the pixels along the outline a bevel rim,
// and nudges any other pure red so the key colour appears nowhere else.
template <class IsKey>
void ApplyOutline(QImage& image, IsKey isKey);
#include "SkinOutline.inl"
