#pragma once
#include <QSize>

// The primary screen's available (work-area) size: the full-screen client area.
QSize FullScreenSize();
