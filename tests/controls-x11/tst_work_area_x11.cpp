// The three skinned windows on a real X server whose work area does not start at
// (0, 0): the root window's _NET_WORKAREA says where the desktop's panels leave
// room, as a desktop's window manager sets it, and Qt reads it as the primary
// screen's available geometry. Each window opens centred on that rectangle.
#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "XServer.h"
#include "app/DownloaderDlg.h"
#include "dialogs/ConnInfoDlg.h"
#include "dialogs/SetDlg.h"
#include "platform/ModalQuestions.h"

namespace {

// Sets the root window's work area as a window manager does (xprop from x11-utils).
bool SetWorkArea(const QRect& rc) {
    const QString value = QStringLiteral("%1,%2,%3,%4").arg(rc.x()).arg(rc.y()).arg(rc.width()).arg(rc.height());
    return QProcess::execute(QStringLiteral("xprop"), {"-root", "-f", "_NET_WORKAREA", "32c", "-set",
                                                       "_NET_WORKAREA", value}) == 0;
}

}  // namespace

class TestWorkAreaX11 : public QObject {
    Q_OBJECT
    QTemporaryDir m_cwd;
    std::unique_ptr<CDownloadEngine> m_pEngine;

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(QDir::setCurrent(m_cwd.path()));
        SetModalHook([](const ModalRequest& r) {
            return ModalAnswer{r.kind == ModalRequest::FolderBrowser ? IDCANCEL : IDNO, {}};
        });
        m_pEngine = std::make_unique<CDownloadEngine>();
    }
    void cleanupTestCase() {
        m_pEngine.reset();
        SetModalHook({});
    }

    void centredOnTheWorkArea_data() {
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QPoint>("origin");
        // Screen 1600 x 900. Each origin is the work area's corner plus half of
        // it minus half of the skin (700 x 492, 319 x 166, 579 x 426).
        const QRect topPanel(0, 40, 1600, 860), leftDock(100, 0, 1500, 900), both(100, 40, 1400, 820);
        QTest::newRow("top panel: main") << topPanel << "main" << QPoint(450, 224);
        QTest::newRow("top panel: settings") << topPanel << "settings" << QPoint(641, 387);
        QTest::newRow("top panel: connection") << topPanel << "connection" << QPoint(511, 257);
        QTest::newRow("left dock: main") << leftDock << "main" << QPoint(500, 204);
        QTest::newRow("left dock: settings") << leftDock << "settings" << QPoint(691, 367);
        QTest::newRow("left dock: connection") << leftDock << "connection" << QPoint(561, 237);
        QTest::newRow("both: main") << both << "main" << QPoint(450, 204);
        QTest::newRow("both: settings") << both << "settings" << QPoint(641, 367);
        QTest::newRow("both: connection") << both << "connection" << QPoint(511, 237);
    }
    void centredOnTheWorkArea() {
        QFETCH(QRect, workArea);
        QFETCH(QString, window);
        QFETCH(QPoint, origin);
        QVERIFY(SetWorkArea(workArea));
        // Qt follows the root window's property as it changes.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::primaryScreen()->availableGeometry(), workArea, 5000);

        std::unique_ptr<CDialogBase> pWnd;
        if (window == "main") pWnd = std::make_unique<CDownloaderDlg>(*m_pEngine);
        else if (window == "settings") pWnd = std::make_unique<CSetDlg>(*m_pEngine);
        else pWnd = std::make_unique<CConnInfoDlg>(*m_pEngine);
        pWnd->InitDialog();
        QCOMPARE(pWnd->pos(), origin);
        pWnd->show();
        QVERIFY(QTest::qWaitForWindowExposed(pWnd.get(), 5000));
        // Where the X server has the window.
        QTRY_COMPARE_WITH_TIMEOUT(pWnd->mapToGlobal(QPoint(0, 0)), origin, 3000);
        pWnd->hide();
    }
};

int main(int argc, char** argv) {
    // No reset when the last client goes: the root window keeps its work area
    // between the property's writer and the test's own connection.
    return RunTestOnXvfb<TestWorkAreaX11>(argc, argv, QSize(1600, 900), {QStringLiteral("-noreset")});
}

#include "tst_work_area_x11.moc"
