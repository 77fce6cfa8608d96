// Window shape, background, centring and dragging of the skinned windows.
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QtTest>

#include "controls/BitmapButtonEx.h"
#include "controls/ProgressCtrlEx.h"
#include "controls/SkinDragger.h"
#include "controls/SkinRegion.h"
#include "controls/SkinResources.h"
#include "controls/SkinWindow.h"
#include "platform/Screen.h"

namespace {

// The region as a picture: white inside, black outside.
QImage RegionImage(const QRegion& region, QSize size) {
    // Filling the whole image through a clip leaves white only where the region is, so the shape
    // can be compared with a skin pixel by pixel.
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setClipRegion(region);
    p.fillRect(img.rect(), Qt::white);
    return img;
}

// Same pixels, whatever the rectangles they are made of.
bool SamePixels(const QRegion& a, const QRegion& b) { return a.xored(b).isEmpty(); }

// The rectangles of a QRegion do not overlap, so the sum of their areas counts each pixel once.
qint64 RegionArea(const QRegion& region) {
    qint64 n = 0;
    for (const QRect& rc : region) n += qint64(rc.width()) * rc.height();
    return n;
}

// Sends the event straight to pTarget and returns after it is handled. Nothing here picks the
// receiver or grabs the mouse as a real press would, so the caller chooses the target. ptWindow is
// in pWnd's coordinates and is converted for the child.
void SendMouse(QWidget* pTarget, QEvent::Type type, QPoint ptWindow, Qt::MouseButton button,
               Qt::MouseButtons buttons, QWidget* pWnd) {
    const QPoint local = pTarget->mapFrom(pWnd, ptWindow);
    const QPoint global = pWnd->pos() + ptWindow;  // frameless: window origin = client origin
    QMouseEvent e(type, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(pTarget, &e);
}

}  // namespace

class TestSkinShape : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void regionIsRectangleMinusKeyPixels_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("keyPixels");
        QTest::newRow("main") << 131 << 28112;
        QTest::newRow("settings") << 170 << 378;
        QTest::newRow("connection") << 180 << 378;
    }
    void regionIsRectangleMinusKeyPixels() {
        QFETCH(int, id);
        QFETCH(int, keyPixels);
        const QImage skin = LoadSkinImage(id);
        const QRegion region = SkinRegionFromImage(skin, skin.size());
        // For the main skin: 700 * 492 - 28112 = 316288 pixels. The area alone would accept a
        // shifted shape, so the loop below compares positions too.
        QCOMPARE(RegionArea(region), qint64(skin.width()) * skin.height() - keyPixels);
        const QImage shape = RegionImage(region, skin.size());
        // A pixel must be either inside the region or key-coloured. The two flags being equal
        // means a key pixel was kept or a solid one was cut.
        for (int y = 0; y < skin.height(); ++y)
            for (int x = 0; x < skin.width(); ++x)
                if ((shape.pixel(x, y) == qRgb(255, 255, 255)) == IsSkinKey(skin.pixel(x, y)))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 of %3").arg(x).arg(y).arg(id)));
    }

    void regionOfSmallHandMadeSkin() {
        // Key pixels at the ends and in the middle of rows, a full key row, a hole.
        QImage skin(5, 4, QImage::Format_RGB32);
        skin.fill(qRgb(0, 0, 0));
        const QRgb k = qRgb(255, 0, 0);
        skin.setPixel(0, 0, k);
        skin.setPixel(4, 0, k);
        skin.setPixel(2, 1, k);
        for (int x = 0; x < 5; ++x) skin.setPixel(x, 2, k);
        skin.setPixel(3, 3, qRgb(254, 0, 0));  // near red is not key
        // Column 5 and row 4 have no skin pixel behind them and must stay in the region.
        const QRegion region = SkinRegionFromImage(skin, QSize(6, 5));  // window larger than the skin
        QRegion expected(0, 0, 6, 5);
        for (QPoint p : {QPoint(0, 0), QPoint(4, 0), QPoint(2, 1), QPoint(0, 2), QPoint(1, 2), QPoint(2, 2),
                         QPoint(3, 2), QPoint(4, 2)})
            expected -= QRegion(p.x(), p.y(), 1, 1);
        // Compared by pixels because the same shape can be split into different rectangles,
        // depending on how it was built.
        QVERIFY(SamePixels(region, expected));
        // Without a skin the whole window rectangle is the region.
        QVERIFY(SamePixels(SkinRegionFromImage(QImage(), QSize(6, 5)), QRegion(0, 0, 6, 5)));
    }

    void applySkinRegionMasksTheWindow() {
        QWidget wnd;
        wnd.resize(700, 492);
        ApplySkinRegion(&wnd, 131);
        // The expected mask is computed for 700 x 492, the size the window was given before the
        // call.
        QVERIFY(SamePixels(wnd.mask(), SkinRegionFromImage(LoadSkinImage(131), QSize(700, 492))));
        QVERIFY(!wnd.mask().contains(QPoint(2, 60)));    // cut corner
        QVERIFY(!wnd.mask().contains(QPoint(540, 38)));  // slit
        QVERIFY(wnd.mask().contains(QPoint(350, 300)));
        QVERIFY(!QGuiApplication::overrideCursor());  // the wait cursor is gone again

        QWidget plain;
        plain.resize(50, 40);
        // The mask must cover the full window here; it is not left unset.
        ApplySkinRegion(&plain, 9999);  // no such skin: rectangular
        QVERIFY(SamePixels(plain.mask(), QRegion(0, 0, 50, 40)));
    }

    void paintSkinBackgroundDrawsTheSkin() {
        QWidget wnd;
        wnd.resize(319, 166);
        QImage target(319, 166, QImage::Format_RGB32);
        // Green shows up in the comparison wherever the skin was not painted.
        target.fill(Qt::green);
        {
            // The inner block ends the painter before the target is compared.
            QPainter p(&target);
            QCOMPARE(PaintSkinBackground(&wnd, p, 170), TRUE);
        }
        QCOMPARE(target, LoadSkinImage(170).convertToFormat(QImage::Format_RGB32));
    }

    void centring_data() {
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<QSize>("skin");
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("odd halves") << QRect(0, 0, 1023, 768) << QSize(701, 492) << QPoint(161, 138);
        QTest::newRow("main skin") << QRect(0, 0, 1366, 728) << QSize(700, 492) << QPoint(333, 118);
        // Each side is halved on its own before subtracting: 1366 / 2 - 319 / 2 = 683 - 159 = 524.
        // Halving the difference, 1047 / 2, would give 523, so this row pins down the rounding.
        QTest::newRow("settings") << QRect(0, 0, 1366, 728) << QSize(319, 166) << QPoint(524, 281);
        // A skin larger than the work area gets a negative offset (320 - 350 = -30) and is not
        // clamped to the screen's edge.
        QTest::newRow("smaller screen") << QRect(0, 0, 640, 400) << QSize(701, 493) << QPoint(-30, -46);
        // The work area's origin moves the window with it: a top panel, a left
        // dock, a primary screen right of or below another one.
        QTest::newRow("top panel") << QRect(0, 32, 1366, 736) << QSize(700, 492) << QPoint(333, 154);
        QTest::newRow("left dock, odd") << QRect(67, 0, 1299, 768) << QSize(701, 493) << QPoint(366, 138);
        // Across: 1920 + 640 - 289 = 2271. Down: 27 + 498 - 213 = 312.
        QTest::newRow("second screen") << QRect(1920, 27, 1280, 997) << QSize(579, 426) << QPoint(2271, 312);
        // The work area itself starts above zero, so a negative origin is a normal result: -1080 +
        // 520 - 83 = -643.
        QTest::newRow("screen above") << QRect(0, -1080, 1920, 1040) << QSize(319, 166) << QPoint(801, -643);
    }
    void centring() {
        QFETCH(QRect, workArea);
        QFETCH(QSize, skin);
        QFETCH(QPoint, origin);
        QCOMPARE(CentredSkinOrigin(workArea, skin), origin);
    }

    void windowSetup() {
        QWidget wnd;
        QPixmap bmpSkin;
        // One call fills the pixmap and sizes, centres and unframes the window; the lines below
        // check each of these results.
        QCOMPARE(SkinWindowSetup(&wnd, bmpSkin, 180), TRUE);
        QCOMPARE(bmpSkin.size(), QSize(579, 426));
        QCOMPARE(wnd.size(), QSize(579, 426));
        QCOMPARE(wnd.pos(), CentredSkinOrigin(WorkArea(), QSize(579, 426)));
        QVERIFY(wnd.windowFlags() & Qt::FramelessWindowHint);

        QWidget other;
        QPixmap none;
        // An unknown skin id is reported through the return value.
        QCOMPARE(SkinWindowSetup(&other, none, 9999), FALSE);
    }

    // Dragging: bare skin and static texts drag, controls do not.
    void dragging_data() {
        // Window coordinates. Each point lies inside the geometry that dragging() gives the child
        // named by the row: (50, 330) is in the label at 42, 324 and (520, 360) in the button at
        // 512, 354.
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<bool>("drags");
        QTest::newRow("bare skin") << QPoint(300, 200) << true;
        QTest::newRow("static text") << QPoint(50, 330) << true;
        QTest::newRow("button") << QPoint(520, 360) << false;
        QTest::newRow("progress bar") << QPoint(200, 360) << false;
        QTest::newRow("edit") << QPoint(60, 420) << false;
    }
    void dragging() {
        QFETCH(QPoint, press);
        QFETCH(bool, drags);
        QWidget wnd(nullptr, Qt::FramelessWindowHint);
        wnd.setGeometry(100, 80, 700, 492);
        auto* label = new QLabel(QStringLiteral("下载状态：未开始"), &wnd);
        label->setGeometry(42, 324, 470, 18);
        auto* button = new CBitmapButtonEx(&wnd);
        button->SetBitmaps(132, 134, 133, 132);
        button->setGeometry(512, 354, 140, 52);
        auto* progress = new CProgressCtrlEx(&wnd);
        progress->setGeometry(182, 352, 319, 23);
        auto* edit = new QLineEdit(&wnd);
        edit->setGeometry(42, 410, 100, 25);
        auto* dragger = new CSkinDragger(&wnd);
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        // Read after the window is shown, because a window manager may place it elsewhere than
        // asked. All later positions are relative to this one.
        const QPoint start = wnd.pos();

        // childAt returns null on bare skin, and the press then goes to the window itself.
        QWidget* pTarget = wnd.childAt(press) ? wnd.childAt(press) : &wnd;
        SendMouse(pTarget, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton, &wnd);
        // Moves go where the press went (the implicit grab).
        QWidget* pGrab = drags ? &wnd : pTarget;
        // The pointer moves 37 to the right and 21 up from the press. A dragged window must shift
        // by exactly that much, while a press on a control must leave it where it was.
        const QPoint global = start + press + QPoint(37, -21);
        // A move names no button of its own; the held left button appears only in the button
        // state.
        QMouseEvent move(QEvent::MouseMove, pGrab->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(pGrab, &move);
        QCOMPARE(wnd.pos(), drags ? start + QPoint(37, -21) : start);
        QMouseEvent release(QEvent::MouseButtonRelease, pGrab->mapFromGlobal(global), global, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pGrab, &release);
        // Must hold in every row, also where no drag began.
        QVERIFY(!dragger->IsManualDragging());
        // After the release, moves no longer drag.
        const QPoint after = wnd.pos();
        // Sent to the window with no button held, at a point away from the press. Drag state left
        // over from before would make the window jump.
        QMouseEvent later(QEvent::MouseMove, QPoint(10, 10), after + QPoint(10, 10), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&wnd, &later);
        QCOMPARE(wnd.pos(), after);
    }

    void rightClickOpensWindowMenu() {
        QWidget wnd(nullptr, Qt::FramelessWindowHint);
        wnd.setGeometry(0, 0, 300, 200);
        auto* button = new CBitmapButtonEx(&wnd);
        button->setGeometry(10, 10, 68, 28);
        // The second argument turns the window menu on; noWindowMenuUnlessAsked leaves it out.
        new CSkinDragger(&wnd, true);
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));

        // (20, 20) lies on the button, yet the event goes to the window. The menu must stay closed
        // because of the position, not because of the receiver. With the window asked to sit at 0,
        // 0, the same point serves as local and global position.
        QContextMenuEvent onButton(QContextMenuEvent::Mouse, QPoint(20, 20), QPoint(20, 20));
        QApplication::sendEvent(&wnd, &onButton);  // as if the button let it through
        QVERIFY(!QApplication::activePopupWidget());

        QContextMenuEvent onSkin(QContextMenuEvent::Mouse, QPoint(150, 120), QPoint(150, 120));
        QApplication::sendEvent(&wnd, &onSkin);
        // Waits up to two seconds, so the menu may also open after sendEvent has returned.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget(), 2000);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QStringList texts;
        QList<bool> enabled;
        // Separators are left out of both lists, so texts and enabled stay in step, one entry per
        // command.
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) {
                texts << a->text();
                enabled << a->isEnabled();
            }
        QCOMPARE(texts, (QStringList{QStringLiteral("还原"), QStringLiteral("移动"), QStringLiteral("最小化"),
                                     QStringLiteral("关闭")}));
        QCOMPARE(enabled, (QList<bool>{false, true, true, true}));  // a normal window has nothing to restore
        // Relies on the close command being the menu's last action, with no separator after it.
        menu->actions().last()->trigger();  // 关闭
        QTRY_VERIFY_WITH_TIMEOUT(!wnd.isVisible(), 2000);
        // Triggering an action from code does not close its menu. Left open, it would still be the
        // active popup when the next test checks that there is none.
        menu->close();
    }

    void noWindowMenuUnlessAsked() {
        QWidget wnd(nullptr, Qt::FramelessWindowHint);
        wnd.setGeometry(0, 0, 300, 200);
        CSkinDragger* dragger = new CSkinDragger(&wnd);
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        QContextMenuEvent onSkin(QContextMenuEvent::Mouse, QPoint(150, 120), QPoint(150, 120));
        QApplication::sendEvent(&wnd, &onSkin);
        // Gives a menu that opens late time to appear; checking at once could pass too early.
        QTest::qWait(50);
        QVERIFY(!QApplication::activePopupWidget());
        // Without the flag there is no menu object at all, not merely a hidden one.
        QVERIFY(!dragger->WindowMenu());
    }
};

QTEST_MAIN(TestSkinShape)
#include "tst_skin_shape.moc"
