// The cause named in the question when the download stops on an error: the
// system's numbers read through their portable condition, the disk faults that
// have none on Windows, and the system's own words for the rest, readable.
#include <QtTest>
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

#include "engine/TorrentErrorText.h"

namespace {

// The cause: the text between "下载出错：" and the first "。".
QString Cause(const libtorrent::error_code& ec) {
    const QString text = TorrentErrorText(ec, QStringLiteral("D:/游戏/ZQ3/"), QString());
    const qsizetype nStart = text.indexOf(QStringLiteral("：")) + 1;
    return text.mid(nStart, text.indexOf(QStringLiteral("。")) - nStart);
}

}  // namespace

class TorrentErrorTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cause_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("bSystem");  // the system's own category, else the portable one
        QTest::addColumn<QString>("cause");
        QTest::newRow("no space") << int(ENOSPC) << false << "磁盘空间不足";
        QTest::newRow("an I/O error") << int(EIO) << false << "磁盘读写错误";
        QTest::newRow("read-only") << int(EROFS) << false << "没有写入该文件夹的权限";
#ifdef _WIN32
        QTest::newRow("windows: full disk") << int(ERROR_DISK_FULL) << true << "磁盘空间不足";
        QTest::newRow("windows: drive not ready (Wine's EIO)") << int(ERROR_NOT_READY) << true << "磁盘读写错误";
        QTest::newRow("windows: data error (CRC)") << int(ERROR_CRC) << true << "磁盘读写错误";
        QTest::newRow("windows: device I/O error") << int(ERROR_IO_DEVICE) << true << "磁盘读写错误";
        QTest::newRow("windows: device gone") << int(ERROR_DEVICE_NOT_CONNECTED) << true << "磁盘读写错误";
#endif
    }
    void cause() {
        QFETCH(int, value);
        QFETCH(bool, bSystem);
        QFETCH(QString, cause);
        const libtorrent::error_code ec(value, bSystem ? boost::system::system_category()
                                                       : boost::system::generic_category());
        QCOMPARE(Cause(ec), cause);
    }

    // An error without words of its own here is named in the system's words,
    // which are in the locale's character set (GBK on a Chinese Windows).
    void otherErrorsInTheSystemsWords() {
#ifdef _WIN32
        const libtorrent::error_code ec(ERROR_INVALID_FUNCTION, boost::system::system_category());
#else
        const libtorrent::error_code ec(EPROTO, boost::system::system_category());
#endif
        const QString cause = Cause(ec);
        QVERIFY(!cause.isEmpty());
        QVERIFY2(!cause.contains(QChar::ReplacementCharacter), qPrintable(cause));
    }
};

QTEST_GUILESS_MAIN(TorrentErrorTextTest)
#include "tst_torrent_error_text.moc"
