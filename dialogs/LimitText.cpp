/*
 * Converts between limit texts and numbers, with 0 standing for no limit.
 */
#include "dialogs/LimitText.h"

#include <climits>
#include <cstdlib>

QString UnlimitedText() { return QStringLiteral("无限速"); }

int ParseLimitText(const QString& strText) {
    const QByteArray utf8 = strText.toUtf8();
    const long long v = std::strtoll(utf8.constData(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

int AcceptedLimitKB(int nValue) { return nValue >= 1 && nValue <= kMaxLimitKB ? nValue : 0; }

QString LimitKBText(int nLimitKB) {
    return nLimitKB == 0 ? UnlimitedText() : QString::number(nLimitKB);
}

QString StepLimitText(const QString& strText, int nDelta) {
    const int v = ParseLimitText(strText);
    // Upward from 10238 the edit shows 10243, then the unlimited text, then 10240; downward from 5
    // it shows 0, then 10240.
    if (v >= 1 && v <= kMaxLimitKB) return QString::number(v + nDelta);
    if (v == 0) return QString::number(kMaxLimitKB);
    return UnlimitedText();
}
