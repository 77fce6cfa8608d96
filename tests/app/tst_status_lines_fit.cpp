// The longest texts the engine writes into the main window's two status lines,
// shown there with the font the program takes on this system: each shows whole
// within its line (the detail line ends where the Save Path button begins),
// drawn unclipped by the line itself. Linux: with the fonts of fonts-wqy-microhei;
// Windows: under Wine, with the fonts the program gets there.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QtTest>

#include "app/DownloaderDlg.h"
#include "controls/StatusLine.h"

namespace {

enum class Line { Tip, Status };

// Where each line's text may go: from its left edge to the next control.
int Room(Line line) { return line == Line::Tip ? 511 - 42 : 132; }

// The columns and rows a line's own drawing of its text covers, measured on the
// line made wide enough that nothing is cut.
QRect InkOf(CStatusLine* pLine) {
    const QSize size = pLine->size();
    pLine->resize(2000, size.height() + 20);
    QImage image(pLine->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    pLine->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // the text alone
    pLine->resize(size);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ink |= QRect(x, y, 1, 1);
    return ink;
}

}  // namespace

Q_DECLARE_METATYPE(Line)

class StatusLinesFitTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CDownloadEngine> m_pEngine;
    std::unique_ptr<CDownloaderDlg> m_pDlg;

private Q_SLOTS:
    void initTestCase() {
#ifndef Q_OS_WIN
        QVERIFY2(QFontDatabase::hasFamily(QStringLiteral("WenQuanYi Micro Hei")),
                 "the Chinese face of fonts-wqy-microhei: ./scripts/install-deps.sh installs it");
#endif
        m_pEngine = std::make_unique<CDownloadEngine>();
        m_pDlg = std::make_unique<CDownloaderDlg>(*m_pEngine);
        m_pDlg->InitDialog();
        m_pDlg->show();
        const QFontInfo info(m_pDlg->m_staticTip->font());
        qInfo().noquote() << "status lines:" << info.family() << info.pixelSize() << "px";
        QCOMPARE(m_pDlg->m_staticStatus->font(), m_pDlg->m_staticTip->font());
    }
    void cleanupTestCase() {
        m_pDlg.reset();
        m_pEngine.reset();
    }

    void longestTextShowsWhole_data() {
        QTest::addColumn<Line>("line");
        QTest::addColumn<QString>("text");
        const auto detail = [](const char* pszSpeed, const char* pszTime) {
            return QStringLiteral("已下载：[1024.00MB] 总大小：[1024.00MB] 速度：[%1] 剩余时间：[%2]")
                .arg(QString::fromUtf8(pszSpeed), QString::fromUtf8(pszTime));
        };
        QTest::newRow("detail, KB/s, hours") << Line::Tip << detail("999.99KB/s", "23时59分59秒");
        QTest::newRow("detail, KB/s, days") << Line::Tip << detail("999.99KB/s", "99天23时59分");
        QTest::newRow("detail, MB/s, hours") << Line::Tip << detail("999.99MB/s", "23时59分59秒");
        QTest::newRow("detail, MB/s, days") << Line::Tip << detail("999.99MB/s", "99天23时59分");
        QTest::newRow("detail, before a rate") << Line::Tip << detail("0.00KB/s", "99:99:99");
        QTest::newRow("detail, as seen cut")
            << Line::Tip
            << QStringLiteral("已下载：[1.04GB] 总大小：[6.70GB] 速度：[104.33KB/s] 剩余时间：[16时11分52秒]");
        QTest::newRow("checking, longest name")
            << Line::Tip << QStringLiteral("正在校验文件[ZQ3_Full_Setup-1.bin][100.000%]");
        QTest::newRow("installing") << Line::Tip << QStringLiteral("客户端安装中.........");
        QTest::newRow("first tip")
            << Line::Tip << QStringLiteral("请点击“开始”按钮，并按提示设置您要保存的路径！");
        for (const char* pszState : {"未开始", "下载中", "暂停中", "校验中", "下载完成"})
            QTest::newRow(pszState) << Line::Status
                                    << QStringLiteral("下载状态：") + QString::fromUtf8(pszState);
    }
    void longestTextShowsWhole() {
        QFETCH(Line, line);
        QFETCH(QString, text);
        CStatusLine* pLine = line == Line::Tip ? m_pDlg->m_staticTip : m_pDlg->m_staticStatus;
        if (line == Line::Tip) Q_EMIT m_pEngine->tipTextChanged(text);
        else Q_EMIT m_pEngine->statusTextChanged(text);
        QCOMPARE(pLine->text(), text);

        const QRect ink = InkOf(pLine);
        QVERIFY(!ink.isEmpty());
        const QString where = QStringLiteral("ink %1..%2 x %3..%4; room %5 x %6")
                                  .arg(ink.left())
                                  .arg(ink.right())
                                  .arg(ink.top())
                                  .arg(ink.bottom())
                                  .arg(Room(line))
                                  .arg(pLine->height());
        QVERIFY2(ink.left() >= 0 && ink.right() < Room(line), qPrintable(where));
        QVERIFY2(ink.top() >= 0 && ink.bottom() < pLine->height(), qPrintable(where));
        // Still the window's text: not shrunk past reading.
        QVERIFY2(QFontInfo(pLine->font()).pixelSize() >= 10, qPrintable(where));
    }
};

QTEST_MAIN(StatusLinesFitTest)
#include "tst_status_lines_fit.moc"
