#include "app/WidestLineTexts.h"

#include "engine/DisplayFormat.h"
#include "engine/MonitorTexts.h"
#include "engine/PayloadTable.h"

QStringList WidestTipTexts() {
    // 1024.00MB: the widest size, just under a GB.
    constexpr double kWidestSize = 1073741760.0;
    const QString strWidestSize = FormatSize(static_cast<float>(kWidestSize));
    // 999.99 in each unit of speed.
    constexpr int kRates[] = {999990, 999990000};
    // Seconds left: 23时59分59秒 and 99天23时59分 (values a float holds exactly).
    constexpr double kSecondsLeft[] = {86399.5, 99.0 * 86400 + 86370};
    QStringList texts;
    for (int nRate : kRates)
        for (double dSeconds : kSecondsLeft) {
            CDownloadDetail detail;
            detail.Update(kWidestSize, kWidestSize + dSeconds * nRate, nRate, strWidestSize);
            texts << detail.Text();
        }
    CDownloadDetail beforeRate;  // the time shows 99:99:99 until a rate is seen
    beforeRate.Update(kWidestSize, 2 * kWidestSize, 0, strWidestSize);
    texts << beforeRate.Text();
    for (const PayloadFile& file : kPayloadTable) texts << CheckingDetailText(file.pszName, 1.0f);
    texts << QStringLiteral("请点击“开始”按钮，并按提示设置您要保存的路径！") << QStringLiteral("启动成功")
          << QStringLiteral("客户端安装中.........");
    return texts;
}

QStringList WidestStatusTexts() {
    return {QStringLiteral("下载状态：未开始"), QStringLiteral("下载状态：下载中"),
            QStringLiteral("下载状态：暂停中"), QStringLiteral("下载状态：校验中"),
            QStringLiteral("下载状态：下载完成")};
}
