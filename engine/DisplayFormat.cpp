/*
 * Turns byte counts, remaining times and rates into display texts, choosing the unit from the
 * value before rounding.
 */
#include "engine/DisplayFormat.h"

#include <cstdint>

void FormatSize(float fBytes, QString& strText) {
    const double dBytes = fBytes;
    // 1536 gives 1.50KB and 1572864 gives 1.50MB; just below a threshold, rounding can print
    // 1024.00KB.
    if (dBytes * (1.0 / (1 << 30)) >= 1.0)
        strText = QString::asprintf("%.2fGB", dBytes * (1.0 / (1 << 30)));
    else if (dBytes * (1.0 / (1 << 20)) >= 1.0)
        strText = QString::asprintf("%.2fMB", dBytes * (1.0 / (1 << 20)));
    else
        strText = QString::asprintf("%.2fKB", dBytes * (1.0 / (1 << 10)));
}

QString FormatSize(float fBytes) {
    QString strText;
    FormatSize(fBytes, strText);
    return strText;
}

void FormatRemainingTime(float fBytesLeft, float fRate, QString& strText) {
    if (!(fBytesLeft > 0)) return;
    float t = fBytesLeft / fRate;
    // The whole seconds saturate at the largest unsigned 32-bit value, so that a
    // tiny rate gives a long but defined time instead of an overflow.
    constexpr float kTwoTo32 = 4294967296.0f;
    // The negated test catches NaN as well as infinity. A rate of 0 is capped here and comes out
    // as 49710 days, 6 hours and 28 minutes.
    if (!(t < kTwoTo32)) t = kTwoTo32;
    const std::uint32_t nWholeSeconds = t < kTwoTo32 ? static_cast<std::uint32_t>(t) : UINT32_MAX;
    if (nWholeSeconds / 86400 >= 1) {
        // For 90061 seconds, 1 day leaves 3661, 1 hour leaves 61, and 1 minute leaves a second
        // that is not shown.
        const int d = static_cast<int>(t / 86400);
        const float r = t - static_cast<float>(d) * 86400.0f;
        const int h = static_cast<int>(r / 3600);
        const float r2 = r - static_cast<float>(h) * 3600.0f;
        const int m = static_cast<int>(r2 / 60);
        strText = QString::asprintf("%d天%d时%d分", d, h, m);
    } else {
        // For 3725 seconds, 1 hour leaves 125, and 2 minutes leave 5 seconds.
        const int h = static_cast<int>(t / 3600);
        const float r = t - static_cast<float>(h) * 3600.0f;
        const int m = static_cast<int>(r / 60);
        const float r2 = r - static_cast<float>(m) * 60.0f;
        const int s = static_cast<int>(r2);
        strText = QString::asprintf("%d时%d分%d秒", h, m, s);
    }
}

QString FormatSpeed(float fRate) {
    // 1000000 gives 1.00MB/s, while 1500 falls through to 1.50KB/s.
    if (fRate / 1000000 >= 1) return QString::asprintf("%.2fMB/s", fRate / 1000000);
    return QString::asprintf("%.2fKB/s", fRate / 1000);
}
