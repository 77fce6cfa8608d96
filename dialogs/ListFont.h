#pragma once
#include <QFont>

// The font the owner-drawn list and its header draw text in, made anew for each
// header item or cell: face "宋体" (fontconfig substitutes the installed CJK face),
// default weight, upright, no underline or strike-out.
//   nHeight: the font's height in pixels; 宋体's character cell is exactly its em
//            square, so the value is the substitute's pixel size (negative values
//            count the same); 0 keeps the default size.
//   nWidth:  average character width in pixels; 0 keeps the face's own proportions,
//            any other value stretches the face to it.
QFont CreateListFont(int nHeight, int nWidth);
