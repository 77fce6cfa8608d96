// Shared text conversions and the detail line's formatters.
#include <QtTest>
#include <clocale>

#include "engine/DisplayFormat.h"
#include "engine/TextConversions.h"

class TextFormatTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatSize_data() {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("just under 1 GiB") << 1073741760.0 << "1024.00MB";
        QTest::newRow("1 GiB") << 1073741824.0 << "1.00GB";
        QTest::newRow("500 bytes") << 500.0 << "0.49KB";
        QTest::newRow("whole payload") << 7199160286.0 << "6.70GB";
        QTest::newRow("zero") << 0.0 << "0.00KB";
        QTest::newRow("1 MiB") << 1048576.0 << "1.00MB";
        QTest::newRow("first part") << 2099110144.0 << "1.95GB";
    }
    void formatSize() {
        QFETCH(double, bytes);
        QFETCH(QString, expected);
        QCOMPARE(FormatSize(static_cast<float>(bytes)), expected);
    }

    void formatRemainingTime_data() {
        QTest::addColumn<double>("bytesLeft");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one second short of a day") << 86399.0 << 1.0 << "23时59分59秒";
        QTest::newRow("one day") << 86400.0 << 1.0 << "1天0时0分";
        QTest::newRow("59 seconds") << 59.0 << 1.0 << "0时0分59秒";
        QTest::newRow("fraction truncated") << 1.9 << 1.0 << "0时0分1秒";
        QTest::newRow("whole payload at 1 MB/s") << 7199160286.0 << 1000000.0 << "1时59分59秒";
        QTest::newRow("days hours minutes") << 200000.0 << 1.0 << "2天7时33分";
        // The whole seconds saturate at 2^32 - 1 instead of overflowing.
        QTest::newRow("tiny rate saturates") << 7199160286.0 << 1e-30 << "49710天6时28分";
        // 2^31 seconds: past a signed 32-bit count of seconds.
        QTest::newRow("2^31 seconds") << 2147483648.0 << 1.0 << "24855天3时14分";
        QTest::newRow("nothing left keeps old text") << 0.0 << 1000.0 << "old";
        QTest::newRow("negative left keeps old text") << -5.0 << 1000.0 << "old";
    }
    void formatRemainingTime() {
        QFETCH(double, bytesLeft);
        QFETCH(double, rate);
        QFETCH(QString, expected);
        QString text = QStringLiteral("old");
        FormatRemainingTime(static_cast<float>(bytesLeft), static_cast<float>(rate), text);
        QCOMPARE(text, expected);
    }

    void formatSpeed_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("expected");
        QTest::newRow("999,999") << 999999.0 << "1000.00KB/s";
        QTest::newRow("1,000,000") << 1000000.0 << "1.00MB/s";
        QTest::newRow("zero") << 0.0 << "0.00KB/s";
        QTest::newRow("12.5 MB/s") << 12500000.0 << "12.50MB/s";
    }
    void formatSpeed() {
        QFETCH(double, rate);
        QFETCH(QString, expected);
        QCOMPARE(FormatSpeed(static_cast<float>(rate)), expected);
    }

    void utf8RoundTripKeepsSurrogatePairs() {
        const QString path = QStringLiteral("/home/玩家/游戏😀/ZQ3");  // 😀 is a surrogate pair
        const std::string utf8 = WideToUtf8(path);
        QVERIFY(utf8.find("\xF0\x9F\x98\x80") != std::string::npos);  // one 4-byte sequence
        QCOMPARE(Utf8ToWide(utf8), path);
        QCOMPARE(Utf8ToWide(std::string()), QString());
        QCOMPARE(WideToUtf8(QString()), std::string());
    }

    // The narrow set is the C library's locale on Linux, set here; on Windows the
    // active ANSI code page, which a program does not choose (936, GBK, under
    // wine-run).
    void localeConversionRoundTripsWhatItHolds() {
#ifndef _WIN32
        QVERIFY(std::setlocale(LC_ALL, "C.UTF-8"));
#endif
        const QString path = QStringLiteral("/home/玩家/下载/");
        QCOMPARE(AnsiToWide(WideToAnsi(path)), path);
        const QString longText(100000, QChar(0x4E2D));
        QCOMPARE(AnsiToWide(WideToAnsi(longText)), longText);  // no fixed buffer
    }

    void localeConversionReplacesWhatItCannotHold() {
#ifdef _WIN32
        // Code page 936: Chinese is held, Korean is not.
        const QString path = QStringLiteral("C:\\玩家\\a게b");
        const std::string narrow = WideToAnsi(path);
        QCOMPARE(QByteArray::fromStdString(narrow), QByteArray("C:\\\xcd\xe6\xbc\xd2\\a?b"));
        QCOMPARE(AnsiToWide(narrow), QStringLiteral("C:\\玩家\\a?b"));
        // Bytes the code page does not define are not lost silently, nor is the
        // byte after a lead byte that has no trail byte.
        QCOMPARE(AnsiToWide("a\xFFz"), QStringLiteral("a\uFFFDz"));
        QCOMPARE(AnsiToWide("a\x81 z"), QStringLiteral("a\uFFFD z"));
        QCOMPARE(AnsiToWide("a\x81"), QStringLiteral("a\uFFFD"));
#else
        QVERIFY(std::setlocale(LC_ALL, "C"));  // plain ASCII
        const QString path = QStringLiteral("/home/玩家/a😀b");
        const std::string narrow = WideToAnsi(path);
        QCOMPARE(QString::fromStdString(narrow), QStringLiteral("/home/??/a?b"));
        QCOMPARE(AnsiToWide(narrow), QStringLiteral("/home/??/a?b"));
        // A byte the narrow set does not define is not lost silently.
        QCOMPARE(AnsiToWide("a\xE4z"), QStringLiteral("a\uFFFDz"));
        QVERIFY(std::setlocale(LC_ALL, "C.UTF-8"));
#endif
    }
};

QTEST_APPLESS_MAIN(TextFormatTest)
#include "tst_text_format.moc"
