/*
 * Formats progress for display: a stateless line while checking, and a detail line whose object
 * carries the last remaining time from one update to the next.
 */
#include "engine/MonitorTexts.h"

#include "engine/DisplayFormat.h"
#include "engine/TextConversions.h"

QString CheckingDetailText(const std::string& strUtf8Name, float fProgress) {
    // Both values go into one arg call, so a name that contains %2 is not itself expanded.
    return QStringLiteral("正在校验文件[%1][%2%]")
        .arg(Utf8ToWide(strUtf8Name), QString::asprintf("%.3f", fProgress * 100.0));
}

void CDownloadDetail::Update(double dDone, double dTotal, int nPayloadRate,
                             const QString& strTotalSize) {
    const double dLeft = dTotal - dDone;
    const float fRate = static_cast<float>(nPayloadRate);
    m_strSpeed = FormatSpeed(fRate);
    if (fRate > 0) FormatRemainingTime(static_cast<float>(dLeft), fRate, m_strTime);
    FormatSize(static_cast<float>(dDone), m_strSize);
    m_strDetail = QStringLiteral("已下载：[%1] 总大小：[%2] 速度：[%3] 剩余时间：[%4]")
                      .arg(m_strSize, strTotalSize, m_strSpeed, m_strTime);
    // Truncated, not rounded: 999 of 1000 bytes gives 99.
    m_nPercent = static_cast<int>(dDone / dTotal * 100.0);
}
