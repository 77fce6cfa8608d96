// The skinned progress bar and the off-screen painter under it.
#include <QPainter>
#include <QtTest>

#include "controls/MemDC.h"
#include "controls/ProgressCtrlEx.h"
#include "controls/SkinResources.h"

namespace {

constexpr QRgb kBack = 0xFF080808;  // RGB(8, 8, 8)

// The bar as the main window sets it up: 319 x 23 with a border, range 0 to 100.
void SetUp(CProgressCtrlEx& bar) {
    bar.resize(319, 23);
    bar.SetPos(0);
    bar.SetBarBitmap(159);
    bar.SetBkColor(QColor(8, 8, 8));
    bar.SetRange(0, 100);
}

QImage Shown(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

class TestProgressCtrl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void doneWidth_data() {
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("done");
        QTest::newRow("1") << 1 << 3;
        QTest::newRow("50") << 50 << 158;
        QTest::newRow("99") << 99 << 313;
        QTest::newRow("0 = lower") << 0 << 0;
        QTest::newRow("100 = upper: all done") << 100 << 317;
        QTest::newRow("-5") << -5 << 0;
        QTest::newRow("150: all done") << 150 << 317;
    }
    void doneWidth() {
        QFETCH(int, pos);
        QFETCH(int, done);
        CProgressCtrlEx bar;
        SetUp(bar);
        bar.SetPos(pos);
        QCOMPARE(bar.ClientRect(), QRect(1, 1, 317, 21));
        QCOMPARE(bar.DoneWidth(317), done);

        const QImage img = Shown(bar);
        const QImage pattern = LoadSkinImage(159).convertToFormat(QImage::Format_RGB32);
        for (int y = 1; y <= 21; ++y)
            for (int x = 1; x <= 317; ++x) {
                // Done part: the gradient, repeating every 19 rows from the client top.
                const QRgb expected = x - 1 < done ? pattern.pixel(0, (y - 1) % 19) : kBack;
                if (img.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 instead of %4")
                                         .arg(x).arg(y).arg(img.pixel(x, y), 8, 16).arg(expected, 8, 16)));
            }
        // The one-pixel border around the client area.
        for (int x = 0; x < 319; ++x) {
            QCOMPARE(img.pixel(x, 0), 0xFF000000);
            QCOMPARE(img.pixel(x, 22), 0xFF000000);
        }
        QCOMPARE(img.pixel(0, 11), 0xFF000000);
        QCOMPARE(img.pixel(318, 11), 0xFF000000);
    }

    void gradientRepeatsAtTheBottom() {
        CProgressCtrlEx bar;
        SetUp(bar);
        bar.SetPos(50);
        const QImage img = Shown(bar);
        // Client rows 19 and 20 repeat the gradient's first two rows.
        QCOMPARE(img.pixel(10, 1 + 19), img.pixel(10, 1));
        QCOMPARE(img.pixel(10, 1 + 20), img.pixel(10, 2));
        QCOMPARE(img.pixel(10, 1) & 0xFFFFFF, 0x39A5AFu);   // RGB(57, 165, 175)
        QCOMPARE(img.pixel(10, 19) & 0xFFFFFF, 0x04474Fu);  // RGB(4, 71, 79)
    }

    void rangeAndPosition() {
        CProgressCtrlEx bar;
        SetUp(bar);
        QVERIFY(bar.testAttribute(Qt::WA_OpaquePaintEvent));  // no background erase
        QCOMPARE(bar.SetPos(40), 0);
        QCOMPARE(bar.GetPos(), 40);
        bar.SetPos(150);
        QCOMPARE(bar.m_nPos, 150);  // stored as given
        QCOMPARE(bar.GetPos(), 100);        // the control's own copy is clamped
        bar.SetPos(-5);
        QCOMPARE(bar.GetPos(), 0);
        bar.SetRange(10, 60);
        QCOMPARE(bar.m_nPos, 10);  // back to the lower bound
        // The position is divided by the span, not offset by the lower bound.
        bar.SetPos(30);
        QCOMPARE(bar.DoneWidth(317), int(float(float(30) / float(50)) * 317.0f));
    }

    void noBorderUsesTheWholeWidget() {
        CProgressCtrlEx bar;
        SetUp(bar);
        bar.SetBorder(FALSE);
        bar.SetPos(50);
        QCOMPARE(bar.ClientRect(), QRect(0, 0, 319, 23));
        const QImage img = Shown(bar);
        QCOMPARE(img.pixel(0, 0) & 0xFFFFFF, 0x39A5AFu);
        QCOMPARE(img.pixel(158, 5), LoadSkinImage(159).pixel(0, 5) | 0xFF000000);
        QCOMPARE(img.pixel(159, 5), kBack);
    }

    // The bar is set from the engine's signal on the GUI thread; the next paint shows it.
    void setPosShowsAtTheNextPaint() {
        CProgressCtrlEx bar;
        SetUp(bar);
        (void)Shown(bar);
        bar.SetPos(70);
        QCoreApplication::processEvents();
        QCOMPARE(bar.GetPos(), 70);
        QCOMPARE(Shown(bar).pixel(1 + 221, 5), kBack);
        QCOMPARE(Shown(bar).pixel(1 + 220, 5), LoadSkinImage(159).pixel(0, 4) | 0xFF000000);
    }

    void partialRepaintChangesOnlyThatPart() {
        CProgressCtrlEx bar;
        SetUp(bar);
        bar.SetPos(50);
        QImage img(319, 23, QImage::Format_RGB32);
        img.fill(Qt::magenta);
        const QRect part(200, 0, 80, 23);
        // The region is rendered at the offset given: put it back at its place.
        bar.render(&img, part.topLeft(), QRegion(part), QWidget::DrawChildren);
        const QImage full = Shown(bar);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 319; ++x) {
                const QRgb expected = part.contains(x, y) ? full.pixel(x, y) : QColor(Qt::magenta).rgb();
                if (img.pixel(x, y) != expected) QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3").arg(x).arg(y).arg(img.pixel(x, y), 8, 16)));
            }
    }

    void asChildOfTheWindow() {
        // Placed as in the main window: painting goes through the window's surface,
        // offset by the bar's position; a partial repaint covers part of the bar.
        QWidget wnd;
        wnd.resize(700, 492);
        auto* bar = new CProgressCtrlEx(&wnd);
        bar->setGeometry(182, 352, 319, 23);
        SetUp(*bar);
        bar->SetPos(50);
        const QImage alone = Shown(*bar);
        const QImage whole = Shown(wnd);
        QCOMPARE(whole.copy(182, 352, 319, 23), alone);

        QImage img(700, 492, QImage::Format_RGB32);
        img.fill(Qt::magenta);
        const QRect part(300, 340, 100, 50);  // the middle of the bar and the window around it
        wnd.render(&img, part.topLeft(), QRegion(part), QWidget::DrawChildren);
        const QRect barPart = part & bar->geometry();
        for (int y = 0; y < 492; ++y)
            for (int x = 0; x < 700; ++x) {
                if (part.contains(x, y) && !barPart.contains(x, y)) continue;  // the window's own background
                const QRgb expected = barPart.contains(x, y) ? alone.pixel(x - 182, y - 352) : QColor(Qt::magenta).rgb();
                if (img.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3").arg(x).arg(y).arg(img.pixel(x, y), 8, 16)));
            }
    }

    void memDcCoversTheClipBoxOnly_data() {
        QTest::addColumn<QRect>("clip");
        QTest::addColumn<QPoint>("offset");  // the target's translation
        QTest::newRow("part") << QRect(10, 5, 30, 12) << QPoint(0, 0);
        QTest::newRow("part, translated") << QRect(10, 5, 30, 12) << QPoint(7, 3);
        QTest::newRow("empty") << QRect() << QPoint(0, 0);
    }
    void memDcCoversTheClipBoxOnly() {
        QFETCH(QRect, clip);
        QFETCH(QPoint, offset);
        QImage target(100, 40, QImage::Format_RGB32);
        target.fill(Qt::magenta);
        {
            QPainter dc(&target);
            dc.translate(offset);
            dc.setClipRect(clip);
            CMemDC memDC(&dc);
            QCOMPARE(memDC.Area(), clip);
            // Draw everywhere; only the clip box may reach the target.
            memDC.fillRect(QRect(-50, -50, 300, 200), Qt::blue);
            memDC.fillRect(QRect(10, 5, 5, 5), Qt::yellow);
            // Nothing reaches the target before the copy at the end.
            QCOMPARE(target.pixel(offset.x() + 11, offset.y() + 6), QColor(Qt::magenta).rgb());
        }
        const QRect onTarget = clip.translated(offset);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x) {
                QRgb expected = QColor(Qt::magenta).rgb();
                if (onTarget.contains(x, y))
                    expected = QRect(10, 5, 5, 5).translated(offset).contains(x, y) ? QColor(Qt::yellow).rgb()
                                                                                     : QColor(Qt::blue).rgb();
                if (target.pixel(x, y) != expected) QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
    }
};

QTEST_MAIN(TestProgressCtrl)
#include "tst_progress_ctrl.moc"
