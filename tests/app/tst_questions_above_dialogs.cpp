// A question the engine raises while the connection or the settings dialog is
// open (the download ends, a disk error) stays above that dialog when the player
// clicks the dialog: on a real X server under a window manager (openbox), on
// Linux through Qt's xcb platform and on Windows under Wine. The click is real
// input through the X server (XTEST; under Wine the script around the test
// clicks with xdotool, asked through a file), so the window manager raises what
// it raises for a player; what is on top is read from the screen itself.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/DownloaderDlg.h"
#include "dialogs/ConnInfoDlg.h"
#include "dialogs/SetDlg.h"

#ifndef Q_OS_WIN
#include <QProcess>
#include <QTemporaryDir>

#include "tests/controls-x11/XServer.h"
#endif

namespace {

enum class Dialog { Connection, Settings };

QImage GrabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// Waits until the screen has stayed the same for three grabs in a row (what a
// window manager does after a click takes a moment), at most nTimeoutMs; the
// last grab.
QImage SettledScreen(int nTimeoutMs = 8000) {
    QElapsedTimer timer;
    timer.start();
    QImage last = GrabScreen();
    int nSame = 0;
    for (;;) {
        QTest::qWait(150);
        QImage now = GrabScreen();
        nSame = now == last ? nSame + 1 : 0;
        if (nSame >= 2 || timer.elapsed() > nTimeoutMs) return now;
        last = std::move(now);
    }
}

// The share of the area (screen coordinates, inside the window's client area)
// where the screen shows the window's own drawing.
double ShownShare(const QImage& screen, QWidget& wnd, const QRect& area) {
    const QImage own = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = wnd.geometry().topLeft();
    int nSame = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            nSame += screen.pixel(x, y) == own.pixel(x - origin.x(), y - origin.y());
    return double(nSame) / (area.width() * area.height());
}

// A left click at a point of the screen, as a hand gives it: onto the point, a
// moment, press and release.
bool ClickOnScreen(QPoint pt) {
#ifdef Q_OS_WIN
    // The script around the test clicks through the X server: asked in a file,
    // answered by another.
    const QString dir = qEnvironmentVariable("ZQ3_CLICK_DIR");
    QFile::remove(dir + QStringLiteral("/clicked"));
    QFile request(dir + QStringLiteral("/click.tmp"));
    if (!request.open(QIODevice::WriteOnly) ||
        request.write(QByteArray::number(pt.x()) + ' ' + QByteArray::number(pt.y()) + '\n') <= 0)
        return false;
    request.close();
    if (!request.rename(dir + QStringLiteral("/click"))) return false;
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(dir + QStringLiteral("/clicked"))) {
        if (timer.elapsed() > 15000) return false;
        QTest::qWait(50);
    }
    return true;
#else
    CXTestPointer pointer;
    if (!pointer.IsReady()) return false;
    pointer.MoveTo(pt.x(), pt.y());
    QTest::qWait(200);
    pointer.Click(pt.x(), pt.y());
    return true;
#endif
}

// With the question on the screen above the dialog: a click on a bare part of
// the dialog, and the question must still show where the two overlap. The
// failure, or an empty text.
QString ClickDialogAndLook(QWidget& dialog) {
    auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!pBox) return QStringLiteral("no message box is open");
    if (!QTest::qWaitForWindowExposed(pBox)) return QStringLiteral("the message box is not shown");
    const QRect overlap = pBox->geometry() & dialog.geometry();
    if (overlap.isEmpty()) return QStringLiteral("the message box does not overlap the dialog");
    const QRect cover = pBox->frameGeometry().adjusted(-8, -8, 8, 8);
    QPoint click;
    const QRect inner = dialog.geometry().adjusted(30, 30, -30, -30);
    for (QPoint pt : {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight(),
                      QPoint(inner.center().x(), inner.top()), QPoint(inner.center().x(), inner.bottom())})
        if (!cover.contains(pt)) {
            click = pt;
            break;
        }
    if (click.isNull()) return QStringLiteral("the message box covers the whole dialog");

    const double dBefore = ShownShare(SettledScreen(), *pBox, overlap);
    if (dBefore < 0.9)
        return QStringLiteral("before the click the message box shows on %1% of the overlap")
            .arg(int(dBefore * 100));
    if (!ClickOnScreen(click)) return QStringLiteral("no click could be given");
    const double dAfter = ShownShare(SettledScreen(), *pBox, overlap);
    if (dAfter < 0.9)
        return QStringLiteral("after a click on the dialog at (%1, %2) the message box shows on "
                              "only %3% of where it overlaps the dialog")
            .arg(click.x())
            .arg(click.y())
            .arg(int(dAfter * 100));
    return QString();
}

}  // namespace

Q_DECLARE_METATYPE(Dialog)
Q_DECLARE_METATYPE(CDownloadEngine::Question)

class QuestionsAboveDialogsTest : public QObject {
    Q_OBJECT

#ifndef Q_OS_WIN
    QTemporaryDir m_dir;
    QProcess m_openbox;
#endif

private Q_SLOTS:
    void initTestCase() {
#ifdef Q_OS_WIN
        QVERIFY2(!qEnvironmentVariableIsEmpty("ZQ3_CLICK_DIR"), "run by wine_desktop.sh --openbox");
#else
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        const QString ready = m_dir.filePath(QStringLiteral("openbox-ready"));
        m_openbox.start(qEnvironmentVariable("ZQ3_OPENBOX", QStringLiteral("openbox")),
                        {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                         QStringLiteral("touch ") + ready});
        QVERIFY2(m_openbox.waitForStarted(5000), "openbox: ./scripts/install-deps.sh installs it");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 10000);
#endif
    }
    void cleanupTestCase() {
#ifndef Q_OS_WIN
        m_openbox.terminate();
        if (!m_openbox.waitForFinished(5000)) m_openbox.kill();
        m_openbox.waitForFinished(5000);
#endif
    }

    void questionStaysAboveTheDialog_data() {
        QTest::addColumn<Dialog>("dialog");
        QTest::addColumn<CDownloadEngine::Question>("question");
        QTest::addColumn<QString>("text");
        const QString install = QStringLiteral("下载已经完成，是否立即安装？");
        const QString error = QStringLiteral("下载出错：磁盘空间不足。是否把已下载的文件移到其他文件夹后继续下载？");
        QTest::newRow("connection dialog, install question")
            << Dialog::Connection << CDownloadEngine::QUESTION_INSTALL << install;
        QTest::newRow("settings dialog, install question")
            << Dialog::Settings << CDownloadEngine::QUESTION_INSTALL << install;
        QTest::newRow("connection dialog, error question")
            << Dialog::Connection << CDownloadEngine::QUESTION_TORRENT_ERROR << error;
        QTest::newRow("settings dialog, error question")
            << Dialog::Settings << CDownloadEngine::QUESTION_TORRENT_ERROR << error;
    }
    void questionStaysAboveTheDialog() {
        QFETCH(Dialog, dialog);
        QFETCH(CDownloadEngine::Question, question);
        QFETCH(QString, text);
        CDownloadEngine engine;
        CDownloaderDlg wnd(engine);
        wnd.InitDialog();
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        std::unique_ptr<CDialogBase> pDialog;
        if (dialog == Dialog::Connection) pDialog = std::make_unique<CConnInfoDlg>(engine, &wnd);
        else pDialog = std::make_unique<CSetDlg>(engine, &wnd);

        // Each modal window runs its own loop: what follows it is queued into it.
        QString failure = QStringLiteral("the question was not asked");
        QTimer::singleShot(0, pDialog.get(), [&] {
            if (!QTest::qWaitForWindowExposed(pDialog.get())) {
                failure = QStringLiteral("the dialog is not shown");
            } else {
                QTimer::singleShot(0, pDialog.get(), [&] {
                    failure = ClickDialogAndLook(*pDialog);
                    if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                        pBox->button(QMessageBox::No)->click();
                });
                Q_EMIT engine.questionNeeded(question, text);
            }
            pDialog->EndDialog(IDCANCEL);
        });
        pDialog->DoModal();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

#ifdef Q_OS_WIN
QTEST_MAIN(QuestionsAboveDialogsTest)
#else
int main(int argc, char** argv) { return RunTestOnXvfb<QuestionsAboveDialogsTest>(argc, argv); }
#endif
#include "tst_questions_above_dialogs.moc"
