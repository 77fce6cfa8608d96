#include "SkinOutline.h"

// Main window skin, 700 x 492.
//
// Rows 0-21 and 488-491 are key colour. A tab rises from row 22, where it spans
// columns 187-523, one column wider on each side per row down to row 56. From row
// 34 to row 54 a raised strip joins it on the right; its right edge is column 652
// in row 34, one column further right per row. Two one-pixel slits cross the strip
// diagonally, one column right per row: the first starts at column 536 in row 34
// (right against the tab, so tab and strip read as two pieces), the second at 594.
// The body starts at row 57 with its top corners cut at 45 degrees (18 columns on
// the left and 17 on the right at row 57, one fewer per row), and its bottom
// corners likewise over rows 480-487 (2 and 1 columns growing to 9 and 8).
//
// Those features alone give 27,704 key pixels; the skin carries 28,112. The 408
// more sit where they show least, along the straight sides next to the cut
// corners: the left side keeps a one-pixel key margin (column 0, rows 75-479, 405
// pixels) which joins the top-left cut, that ends one column in, to the bottom-left
// cut, that starts two columns in; and the top-right cut's last pixel runs on down
// column 699 for rows 74-76 (3 pixels).
bool IsMainSkinKey(int x, int y) {
    constexpr int W = 700;
    if (y < 22 || y >= 488) return true;
    if (y <= 56) {
        const int nLeft = 187 - (y - 22);
        const int nRight = 523 + (y - 22);
        if (x >= nLeft && x <= nRight) return false;
        if (y >= 34 && y <= 54 && x > nRight && x <= 652 + (y - 34))
            return x == 536 + (y - 34) || x == 594 + (y - 34);
        return true;
    }
    if (y <= 74 && x < 18 - (y - 57)) return true;
    if (y <= 73 && x >= W - (17 - (y - 57))) return true;
    if (y >= 480 && x < 2 + (y - 480)) return true;
    if (y >= 480 && x >= W - (1 + (y - 480))) return true;
    if (x == 0 && y >= 75 && y <= 479) return true;
    if (x == W - 1 && y >= 74 && y <= 76) return true;
    return false;
}

// Dialog skins: a right triangle of key colour in each corner, 14 pixels on the
// left and 12 on the right in the outer row, one fewer per row inwards; the bottom
// corners mirror the top ones. That is 366 pixels; the skins carry 378. The 12
// more continue each triangle's one-pixel tip along the side edge for three more
// rows, where a single pixel of the edge goes missing and nothing else changes.
bool IsDialogSkinKey(int w, int h, int x, int y) {
    const int yy = y < h / 2 ? y : h - 1 - y;  // distance from the nearer outer row
    if (x < w / 2) {
        if (yy <= 13 && x < 14 - yy) return true;
        return x == 0 && yy >= 14 && yy <= 16;
    }
    const int xx = w - 1 - x;
    if (yy <= 11 && xx < 12 - yy) return true;
    return xx == 0 && yy >= 12 && yy <= 14;
}
