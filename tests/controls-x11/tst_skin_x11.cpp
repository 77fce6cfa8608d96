// Shaped skinned windows on a real X server: a click on a key-coloured pixel
// reaches the window below, and a screenshot of the main skin with its controls.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QtTest>
#include <memory>

#include "XServer.h"
#include "controls/BitmapButtonEx.h"
#include "controls/ProgressCtrlEx.h"
#include "controls/SkinRegion.h"
#include "controls/SkinResources.h"
#include "controls/SkinWindow.h"

namespace {

// A plain window that fills the screen and counts the presses it receives.
class CBackdrop : public QWidget {
public:
    // The window starts at (0, 0) and has the size of RunTestOnXvfb's default screen, so its own
    // coordinates are also screen coordinates. screenshot() relies on this when it looks up
    // backdrop pixels.
    CBackdrop() : QWidget(nullptr, Qt::FramelessWindowHint) { setGeometry(0, 0, 1024, 768); }
    QList<QPoint> m_presses;  // global positions

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(92, 104, 120));
        g.setColorAt(1, QColor(52, 58, 70));
        p.fillRect(rect(), g);
    }
    void mousePressEvent(QMouseEvent* e) override { m_presses << e->globalPosition().toPoint(); }
};

// The main window's skin with its controls where the main window places them.
class CMainSkinWindow : public QWidget {
public:
    CMainSkinWindow() : QWidget(nullptr, Qt::FramelessWindowHint) {
        struct SPlace {
            QRect rc;
            unsigned nFirst;
        };
        const SPlace buttons[] = {
            {QRect(512, 354, 140, 52), 132}, {QRect(586, 316, 68, 28), 147}, {QRect(511, 316, 68, 28), 150},
            {QRect(435, 380, 68, 28), 144},  {QRect(624, 36, 20, 17), 156},  {QRect(567, 36, 20, 17), 153},
        };
        for (const SPlace& b : buttons) {
            auto* button = new CBitmapButtonEx(this);
            // For the first button this passes 132, 134, 133, 132. Face nFirst + 1, here 133, is
            // the one screenshot() expects under the pointer, and nFirst the one it expects on a
            // button left alone.
            button->SetBitmaps(b.nFirst, b.nFirst + 2, b.nFirst + 1, b.nFirst);
            button->setGeometry(b.rc);
            button->setFocusPolicy(Qt::NoFocus);  // keep the normal faces in the picture
            m_buttons << button;
        }
        m_progress = new CProgressCtrlEx(this);
        m_progress->setGeometry(182, 352, 319, 23);
        m_progress->SetBarBitmap(159);
        m_progress->SetBkColor(QColor(8, 8, 8));
        m_progress->SetRange(0, 100);
        // 42 % of the 319 pixel width is about 134 pixels, so screenshot() finds the pattern near
        // column 10 and the background colour near column 200.
        m_progress->SetPos(42);
        AddText(QRect(42, 324, 470, 18), QStringLiteral("已下载：[3.01GB] 总大小：[7.20GB] 速度：[2.35MB/s] 剩余时间：[00:29:41]"));
        AddText(QRect(42, 356, 132, 18), QStringLiteral("下载状态：下载中"));
        // Setup, window shape and painted background all take skin 131, and the tests compare
        // against the same image, so the number has to change in all these places together.
        SkinWindowSetup(this, m_bmpSkin, 131);
        ApplySkinRegion(this, 131);
    }
    QList<QPoint> m_presses;
    QList<CBitmapButtonEx*> m_buttons;
    CProgressCtrlEx* m_progress = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        PaintSkinBackground(this, p, 131);
    }
    void mousePressEvent(QMouseEvent* e) override { m_presses << e->globalPosition().toPoint(); }

private:
    void AddText(const QRect& rc, const QString& text) {
        auto* label = new QLabel(text, this);
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPixelSize(12);
        label->setFont(font);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(pal);
        label->setGeometry(rc);
    }
    QPixmap m_bmpSkin;
};

}  // namespace

// Qt Test runs the slots in the order they are declared, and both tests share the two windows and
// the pointer made in initTestCase. The press lists are not cleared between rows, so the click
// test compares against counts taken just before each click.
class TestSkinX11 : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<CBackdrop> m_backdrop;
    std::unique_ptr<CMainSkinWindow> m_skin;
    std::unique_ptr<CXTestPointer> m_pointer;

private Q_SLOTS:
    void initTestCase() {
        // XTEST events go to the X server, so widgets on another Qt platform would not receive
        // them.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // No window manager is started on this server, so the window that comes up later lies on
        // top. The backdrop has to be exposed first, or it would cover the skin and take its
        // clicks.
        m_backdrop = std::make_unique<CBackdrop>();
        m_backdrop->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get(), 5000));
        m_skin = std::make_unique<CMainSkinWindow>();
        m_skin->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_skin.get(), 5000));
        // The points in both tests are written for a 700 x 492 skin; (698, 486), for example, lies
        // close to its right edge.
        QCOMPARE(m_skin->size(), QSize(700, 492));
        m_pointer = std::make_unique<CXTestPointer>();
        QVERIFY2(m_pointer->IsReady(), "XTEST through libXtst");
        QTest::qWait(100);
    }
    void cleanupTestCase() {
        m_skin.reset();
        m_backdrop.reset();
        m_pointer.reset();
    }

    // The points on the skin also stay clear of the buttons, because only presses that reach the
    // window itself are recorded.
    void clickGoesWhereTheShapeSays_data() {
        QTest::addColumn<QPoint>("point");  // in skin coordinates
        QTest::addColumn<bool>("onSkin");
        QTest::newRow("top band") << QPoint(100, 10) << false;
        QTest::newRow("beside the tab") << QPoint(120, 40) << false;
        QTest::newRow("cut top-left corner") << QPoint(3, 60) << false;
        QTest::newRow("cut bottom-right corner") << QPoint(697, 486) << false;
        QTest::newRow("slit") << QPoint(540, 38) << false;
        QTest::newRow("bottom rows") << QPoint(300, 490) << false;
        QTest::newRow("tab") << QPoint(350, 30) << true;
        QTest::newRow("strip between slits") << QPoint(545, 38) << true;
        QTest::newRow("body") << QPoint(300, 200) << true;
        QTest::newRow("body near the cut") << QPoint(6, 70) << true;
    }
    void clickGoesWhereTheShapeSays() {
        QFETCH(QPoint, point);
        QFETCH(bool, onSkin);
        const QImage skin = LoadSkinImage(131);
        QCOMPARE(IsSkinKey(skin.pixel(point)), !onSkin);  // the case is what it says
        // The window has no frame, so its geometry starts at the skin's pixel (0, 0). With the
        // window at (100, 50), the point (3, 60) would be clicked at (103, 110).
        const QPoint global = m_skin->geometry().topLeft() + point;
        const qsizetype nSkin = m_skin->m_presses.size(), nBack = m_backdrop->m_presses.size();
        m_pointer->Click(global.x(), global.y());
        // The click comes back through the server and the event loop, so it has to be waited for.
        // Adding both counts ends the wait whichever window was hit, and the checks below then
        // tell which one it was.
        QTRY_VERIFY_WITH_TIMEOUT(m_skin->m_presses.size() + m_backdrop->m_presses.size() > nSkin + nBack, 3000);
        if (onSkin) {
            // Exactly one new press at the clicked point, and none on the other window, shows that
            // the click was neither doubled nor delivered to both.
            QCOMPARE(m_skin->m_presses.size(), nSkin + 1);
            QCOMPARE(m_skin->m_presses.last(), global);
            QCOMPARE(m_backdrop->m_presses.size(), nBack);
        } else {
            QCOMPARE(m_backdrop->m_presses.size(), nBack + 1);
            QCOMPARE(m_backdrop->m_presses.last(), global);
            QCOMPARE(m_skin->m_presses.size(), nSkin);
        }
    }

    // Writes build/screenshots/main-skin.png: the shaped main skin over a plain
    // desktop, with its button faces, progress bar and status texts; the Start
    // button under the pointer shows its hover face.
    void screenshot() {
        const QPoint origin = m_skin->geometry().topLeft();
        // This is near the middle of the first button, which covers x from 512 to 651 and y from
        // 354 to 405 on the skin.
        m_pointer->MoveTo(origin.x() + 580, origin.y() + 380);
        QTRY_VERIFY_WITH_TIMEOUT(m_skin->m_buttons.first()->m_bHover, 3000);
        // The hover flag can be set before the new face is painted, so the repaint gets time to
        // reach the server.
        QTest::qWait(200);
        // A margin of 24 pixels on each side turns 700 x 492 into 748 x 540.
        const QRect area(origin - QPoint(24, 24), QSize(748, 540));
        // Window 0 is the root window, so the picture holds both windows as the server stacks and
        // shapes them. RGB32 gives every pixel full alpha, which lets the values be compared
        // directly with those of the other images.
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot.size(), area.size());
        const QString dir = qEnvironmentVariable("ZQ3_BINARY_DIR") + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(shot.save(dir + QStringLiteral("/main-skin.png")));

        const QImage skin = LoadSkinImage(131).convertToFormat(QImage::Format_RGB32);
        // grab() renders the backdrop alone, so it also has the pixels that the skin hides on the
        // screen.
        const QImage backdrop = m_backdrop->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Skin point (0, 0) is at (24, 24) in the shot because of the margin.
        auto onShot = [&](QPoint skinPoint) { return shot.pixel(skinPoint + QPoint(24, 24)); };
        // Outside the outline the desktop shows; inside, the skin and the faces.
        for (QPoint p : {QPoint(100, 10), QPoint(2, 60), QPoint(540, 38), QPoint(698, 486)})
            QCOMPARE(onShot(p), backdrop.pixel(origin + p));
        // These three points lie outside the buttons, the bar and the texts, so the bare skin must
        // show there.
        for (QPoint p : {QPoint(300, 200), QPoint(350, 30), QPoint(60, 470)}) QCOMPARE(onShot(p), skin.pixel(p));
        const QImage hover = LoadSkinImage(133).convertToFormat(QImage::Format_RGB32);
        // The button's corner is at (512, 354), so this compares pixel (20, 26) of the face with
        // skin point (532, 380).
        QCOMPARE(onShot(QPoint(512 + 20, 354 + 26)), hover.pixel(20, 26));
        // The progress bar at 42 %: gradient in the done part, near-black after it.
        const QImage pattern = LoadSkinImage(159).convertToFormat(QImage::Format_RGB32);
        // The sample is taken ten columns into the bar but compared with column 0 of the pattern:
        // at this row the done part must show the colour of the pattern's first column.
        QCOMPARE(onShot(QPoint(182 + 1 + 10, 352 + 1 + 3)), pattern.pixel(0, 3));
        QCOMPARE(onShot(QPoint(182 + 1 + 200, 352 + 1 + 3)), qRgb(8, 8, 8));
        // The pointer rests on another button, so this one must still show its first face, 147.
        const QImage setting = LoadSkinImage(147).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(onShot(QPoint(586 + 10, 316 + 14)), setting.pixel(10, 14));
    }
};

int main(int argc, char** argv) { return RunTestOnXvfb<TestSkinX11>(argc, argv); }

#include "tst_skin_x11.moc"
