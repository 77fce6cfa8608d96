// The monitor's texts from given status values.
#include <QtTest>

#include "engine/MonitorTexts.h"

namespace {
constexpr double kTotal = 7199160286.0;
// Handed to Update() ready-made, so it must agree with kTotal: 7199160286 / 1024^3 is about 6.70.
const QString kTotalText = QStringLiteral("6.70GB");
}  // namespace

class MonitorTextsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void downloadingDetail_data() {
        QTest::addColumn<double>("done");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("percent");
        QTest::newRow("no rate yet")
            << 0.0 << 0 << "已下载：[0.00KB] 总大小：[6.70GB] 速度：[0.00KB/s] 剩余时间：[99:99:99]" << 0;
        // Sizes count in 1024s but rates in 1000s: 999999 B/s stays in KB and rounds up to
        // 1000.00. The 7198111710 bytes left take 7198.1 s, cut to 1:59:58.
        QTest::newRow("999,999 B/s")
            << 1048576.0 << 999999
            << "已下载：[1.00MB] 总大小：[6.70GB] 速度：[1000.00KB/s] 剩余时间：[1时59分58秒]" << 0;
        QTest::newRow("1,000,000 B/s")
            << 2099110144.0 << 1000000
            << "已下载：[1.95GB] 总大小：[6.70GB] 速度：[1.00MB/s] 剩余时间：[1时25分0秒]" << 29;
        // The percentage is cut, not rounded, so 100 can't appear early, though the size already
        // rounds to the total.
        QTest::newRow("99.9 percent shows 99")
            << kTotal * 0.999 << 5000000
            << "已下载：[6.70GB] 总大小：[6.70GB] 速度：[5.00MB/s] 剩余时间：[0时0分1秒]" << 99;
        QTest::newRow("all done") << kTotal << 0
            << "已下载：[6.70GB] 总大小：[6.70GB] 速度：[0.00KB/s] 剩余时间：[99:99:99]" << 100;
    }
    void downloadingDetail() {
        QFETCH(double, done);
        QFETCH(int, rate);
        QFETCH(QString, detail);
        QFETCH(int, percent);
        // Each row needs a fresh object: at rate zero, 99:99:99 appears only because no earlier
        // time is held.
        CDownloadDetail d;
        d.Update(done, kTotal, rate, kTotalText);
        QCOMPARE(d.Text(), detail);
        QCOMPARE(d.Percent(), percent);
    }

    // The remaining time stays at its last value while the rate is zero.
    void timeIsKeptWhileTheRateIsZero() {
        CDownloadDetail d;
        d.Update(kTotal / 2, kTotal, 1000000, kTotalText);
        QVERIFY(d.Text().endsWith("剩余时间：[0时59分59秒]"));
        // The extra 1e6 bytes would make it 59:58 at the old rate, so an unchanged 59:59 shows
        // that nothing was recalculated.
        d.Update(kTotal / 2 + 1e6, kTotal, 0, kTotalText);
        QVERIFY(d.Text().contains("速度：[0.00KB/s]"));
        QVERIFY(d.Text().endsWith("剩余时间：[0时59分59秒]"));
    }

    void checkingDetail() {
        QCOMPARE(CheckingDetailText("ZQ3_Full_Setup-2.bin", 0.5f),
                 QStringLiteral("正在校验文件[ZQ3_Full_Setup-2.bin][50.000%]"));
        // The fraction becomes a percentage rounded to three decimals: 12.3456 gives 12.346.
        QCOMPARE(CheckingDetailText("安装包.bin", 0.123456f),
                 QStringLiteral("正在校验文件[安装包.bin][12.346%]"));
    }
};

// No application object is created, so tests here can't rely on an event loop.
QTEST_APPLESS_MAIN(MonitorTextsTest)
#include "tst_monitor_texts.moc"
