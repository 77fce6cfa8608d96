#pragma once
#include <QString>
#include <string>

// The texts the monitor writes while a torrent checks its files or downloads.

// "正在校验文件[<name>][<percent with 3 decimals>%]"
QString CheckingDetailText(const std::string& strUtf8Name, float fProgress);

// The detail line over the whole payload. The remaining time shows "99:99:99"
// until a poll sees a positive rate and keeps its last value while the rate is 0.
class CDownloadDetail {
public:
    // done: bytes of the whole payload done; total: the payload's size.
    void Update(double dDone, double dTotal, int nPayloadRate, const QString& strTotalSize);

    const QString& Text() const { return m_strDetail; }
    int Percent() const { return m_nPercent; }

private:
    QString m_strSize;
    QString m_strSpeed;
    QString m_strTime = QStringLiteral("99:99:99");
    QString m_strDetail;
    int m_nPercent = 0;
};
