#pragma once
#include <QString>

// Sizes in 1024-based units with two decimals: "%.2fGB", "%.2fMB" or "%.2fKB".
void FormatSize(float fBytes, QString& strText);
QString FormatSize(float fBytes);

// Remaining time of bytesLeft at rate bytes per second: "%d天%d时%d分" from one
// day on, otherwise "%d时%d分%d秒". Leaves strText unchanged when nothing is left.
void FormatRemainingTime(float fBytesLeft, float fRate, QString& strText);

// Speed in 1000-based units: "%.2fMB/s" from 1,000,000 bytes per second, else "%.2fKB/s".
QString FormatSpeed(float fRate);
