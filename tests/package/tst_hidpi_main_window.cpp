// The main window at a scale factor of 2 on a real X server (Xvfb, started
// here): the window's X shape is the skin's shape scaled by the device pixel
// ratio, the screen shows the skin and the button faces pixel-doubled with no
// seams, and a click lands on a button exactly where its face is drawn.
#include <dlfcn.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/DownloaderDlg.h"
#include "app/WebPanel.h"
#include "controls/BitmapButtonEx.h"
#include "controls/ProgressCtrlEx.h"
#include "controls/SkinRegion.h"
#include "controls/SkinResources.h"
#include "platform/ModalQuestions.h"
#include "tests/controls-x11/XServer.h"

namespace {

constexpr int kScale = 2;

// The bounding shape of an X window, read from the server (libXext at run time).
QRegion XShapeOf(WId window) {
    void* hX11 = dlopen("libX11.so.6", RTLD_NOW);
    void* hXext = dlopen("libXext.so.6", RTLD_NOW);
    QRegion region;
    if (!hX11 || !hXext) return region;
    struct SXRectangle {
        short x, y;
        unsigned short width, height;
    };
    auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(hX11, "XOpenDisplay"));
    auto close = reinterpret_cast<int (*)(void*)>(dlsym(hX11, "XCloseDisplay"));
    auto xfree = reinterpret_cast<int (*)(void*)>(dlsym(hX11, "XFree"));
    auto rectangles = reinterpret_cast<SXRectangle* (*)(void*, unsigned long, int, int*, int*)>(
        dlsym(hXext, "XShapeGetRectangles"));
    if (open && close && xfree && rectangles) {
        if (void* pDisplay = open(nullptr)) {
            int nCount = 0, nOrdering = 0;
            const int kShapeBounding = 0;
            if (SXRectangle* p = rectangles(pDisplay, window, kShapeBounding, &nCount, &nOrdering)) {
                for (int i = 0; i < nCount; ++i) region += QRect(p[i].x, p[i].y, p[i].width, p[i].height);
                xfree(p);
            }
            close(pDisplay);
        }
    }
    dlclose(hXext);
    dlclose(hX11);
    return region;
}

QRegion Scaled(const QRegion& region, int nScale) {
    QRegion out;
    for (const QRect& r : region) out += QRect(r.topLeft() * nScale, r.size() * nScale);
    return out;
}

// The whole screen in device pixels.
QImage GrabScreen() {
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    return shot.toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class HiDpiMainWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_cwd;
    std::unique_ptr<CDownloadEngine> m_pEngine;
    std::unique_ptr<CDownloaderDlg> m_pDlg;
    std::unique_ptr<CXTestPointer> m_pointer;
    QImage m_desktop;  // the screen before the window came
    int m_nPresses = 0;

    // A window point (logical) and a device-pixel offset within it, on the screen.
    QPoint DevicePoint(QPoint ptLogical, QPoint ptDevice = QPoint()) const {
        return (m_pDlg->geometry().topLeft() + ptLogical) * kScale + ptDevice;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) ++m_nPresses;
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(QDir::setCurrent(m_cwd.path()));
        SetModalHook([](const ModalRequest& r) {
            return ModalAnswer{r.kind == ModalRequest::FolderBrowser ? IDCANCEL : IDNO, {}};
        });
        m_pointer = std::make_unique<CXTestPointer>();
        QVERIFY2(m_pointer->IsReady(), "XTEST through libXtst");
        m_pointer->MoveTo(0, 0);
        m_desktop = GrabScreen();
        QCOMPARE(m_desktop.size(), QSize(1600, 1200));

        m_pEngine = std::make_unique<CDownloadEngine>();
        m_pDlg = std::make_unique<CDownloaderDlg>(*m_pEngine);
        m_pDlg->InitDialog();
        m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get(), 5000));
        m_pDlg->installEventFilter(this);
        QTest::qWait(300);  // the web panel's first page attempt, then a quiet window
    }
    void cleanupTestCase() {
        m_pDlg.reset();
        m_pEngine.reset();
        m_pointer.reset();
        SetModalHook({});
    }

    void scaleIsTwo() {
        QCOMPARE(m_pDlg->devicePixelRatio(), qreal(kScale));
        QCOMPARE(m_pDlg->size(), QSize(700, 492));  // logical: the skin's size
    }

    void xShapeIsTheScaledSkin() {
        const QRegion logical = SkinRegionFromImage(LoadSkinImage(131), QSize(700, 492));
        QCOMPARE(m_pDlg->mask(), logical);
        const QRegion shape = XShapeOf(m_pDlg->winId());
        QVERIFY(!shape.isEmpty());
        QCOMPARE(shape, Scaled(logical, kScale));
    }

    // Every device pixel of the window's rectangle: inside the shape the skin or a
    // button's face, each logical pixel drawn as a 2 x 2 block; outside it, the
    // desktop as it was. The texts, the progress bar and the web panel are left out.
    void screenIsTheSkinPixelDoubled() {
        const QImage screen = GrabScreen();
        QImage expected = LoadSkinImage(131).convertToFormat(QImage::Format_RGB32);
        const QList<CBitmapButtonEx*> buttons = {m_pDlg->m_btnStart, m_pDlg->m_btnSetting,
                                                 m_pDlg->m_btnSavePath, m_pDlg->m_btnConnection,
                                                 m_pDlg->m_btnClose, m_pDlg->m_btnMinimize};
        {
            QPainter p(&expected);
            for (CBitmapButtonEx* b : buttons) p.drawPixmap(b->geometry().topLeft(), b->m_bmpNormal);
        }
        QRegion skipped;
        const QList<QWidget*> unskinned = {m_pDlg->m_staticTip, m_pDlg->m_staticStatus, m_pDlg->m_progress,
                                           m_pDlg->m_webPanel};
        for (QWidget* w : unskinned) skipped += w->geometry();
        const QRegion shape = m_pDlg->mask();
        const QPoint origin = DevicePoint(QPoint());
        int nChecked = 0;
        for (int y = 0; y < 492 * kScale; ++y)
            for (int x = 0; x < 700 * kScale; ++x) {
                const QPoint logical(x / kScale, y / kScale);
                if (skipped.contains(logical)) continue;
                const QPoint onScreen = origin + QPoint(x, y);
                const QRgb want = shape.contains(logical) ? expected.pixel(logical) : m_desktop.pixel(onScreen);
                if (screen.pixel(onScreen) != want)
                    QFAIL(qPrintable(QStringLiteral("device pixel (%1, %2) of the window: %3, expected %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(screen.pixel(onScreen), 8, 16)
                                         .arg(want, 8, 16)));
                ++nChecked;
            }
        QVERIFY(nChecked > 700 * 492 * kScale * kScale / 2);
    }

    // Clicks at the scaled place of a window pixel: its first device pixel. (Qt
    // rounds a pointer position to the nearest window pixel when it picks the
    // widget, so the second device pixel of a window pixel counts for its
    // neighbour on the right or below: half a window pixel, Qt's own precision.)
    void clickLandsWhereTheFaceIs_data() {
        QTest::addColumn<int>("id");           // 1003 Save Path, 1004 Connection
        QTest::addColumn<QPoint>("logical");   // in the button
        QTest::addColumn<QPoint>("device");    // device-pixel offset from there
        QTest::addColumn<bool>("clicked");
        QTest::newRow("Connection, middle") << 1004 << QPoint(34, 14) << QPoint(0, 0) << true;
        QTest::newRow("Connection, top-left pixel") << 1004 << QPoint(0, 0) << QPoint(0, 0) << true;
        QTest::newRow("Connection, bottom-right pixel") << 1004 << QPoint(67, 27) << QPoint(0, 0) << true;
        QTest::newRow("left of Connection") << 1004 << QPoint(-1, 14) << QPoint(0, 0) << false;
        QTest::newRow("above Connection") << 1004 << QPoint(34, -1) << QPoint(0, 0) << false;
        QTest::newRow("below Connection") << 1004 << QPoint(34, 28) << QPoint(0, 0) << false;
        QTest::newRow("Save Path, middle") << 1003 << QPoint(34, 14) << QPoint(1, 1) << true;
        QTest::newRow("Save Path, right edge") << 1003 << QPoint(67, 14) << QPoint(0, 0) << true;
        QTest::newRow("right of Save Path") << 1003 << QPoint(68, 14) << QPoint(0, 0) << false;
    }
    void clickLandsWhereTheFaceIs() {
        QFETCH(int, id);
        QFETCH(QPoint, logical);
        QFETCH(QPoint, device);
        QFETCH(bool, clicked);
        auto* button = qobject_cast<QAbstractButton*>(m_pDlg->GetDlgItem(id));
        QVERIFY(button);
        // Apart from the last click by more than a double click's interval.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        QSignalSpy spy(button, &QAbstractButton::clicked);
        const int nPresses = m_nPresses;
        const QPoint at = DevicePoint(button->geometry().topLeft() + logical, device);
        m_pointer->Click(at.x(), at.y());
        if (clicked) {
            QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 3000);
            QCOMPARE(m_nPresses, nPresses);  // the press went to the button, not the skin
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_nPresses, nPresses + 1, 3000);  // the skin got it
            QTest::qWait(100);
            QCOMPARE(spy.count(), 0);
        }
        m_pointer->MoveTo(0, 0);
    }
};

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    return RunTestOnXvfb<HiDpiMainWindowTest>(argc, argv, QSize(1600, 1200));
}

#include "tst_hidpi_main_window.moc"
