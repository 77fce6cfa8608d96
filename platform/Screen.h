#pragma once
#include <QRect>

// The primary screen's available area (its work area: the screen less panels and
// docks), in global coordinates. It need not start at (0, 0): a top panel, or a
// second monitor left of or above the primary one, moves its origin.
QRect WorkArea();
