// The bitmap button: which face shows in which state, press tracking, fallbacks.
#include <QSignalSpy>
#include <QtTest>

#include "controls/BitmapButtonEx.h"
#include "controls/SkinResources.h"

namespace {

QImage Face(int nId) { return LoadSkinImage(nId).convertToFormat(QImage::Format_RGB32); }

QImage Shown(QWidget* pButton) { return pButton->grab().toImage().convertToFormat(QImage::Format_RGB32); }

QImage Filled(QSize size, const QColor& c) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Counts the paint events a widget receives.
class CPaintCounter : public QObject {
public:
    int m_nPaints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++m_nPaints;
        return false;
    }
};

constexpr int kNormal = 132, kHover = 133, kPressed = 134, kFocus = 135;  // a distinct focus face

}  // namespace

class TestBitmapButton : public QObject {
    Q_OBJECT
private:
    QWidget* m_pWnd = nullptr;
    CBitmapButtonEx* m_pButton = nullptr;
    CBitmapButtonEx* m_pOther = nullptr;

    const QPoint kInside{70, 26};
    const QPoint kOutside{70, 120};  // on the window, off the button

private Q_SLOTS:
    void init() {
        m_pWnd = new QWidget;
        m_pWnd->resize(400, 200);
        m_pOther = new CBitmapButtonEx(m_pWnd);
        m_pOther->SetBitmaps(147, 149, 148, 147);
        m_pOther->setGeometry(300, 10, 68, 28);
        m_pButton = new CBitmapButtonEx(m_pWnd);
        m_pButton->SetBitmaps(kNormal, kPressed, kHover, kFocus);
        m_pButton->setGeometry(0, 0, 140, 52);
        m_pWnd->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWnd));
        m_pOther->setFocus();
        QTest::mouseMove(m_pWnd, QPoint(250, 150));
    }
    void cleanup() {
        delete m_pWnd;
        m_pWnd = nullptr;
    }

    void normalHoverAndLeave() {
        QCOMPARE(Shown(m_pButton), Face(kNormal));
        QTest::mouseMove(m_pButton, kInside);
        QTRY_VERIFY(m_pButton->m_bHover);
        QCOMPARE(Shown(m_pButton), Face(kHover));
        QTest::mouseMove(m_pWnd, QPoint(250, 150));
        QTRY_VERIFY(!m_pButton->m_bHover);
        QCOMPARE(Shown(m_pButton), Face(kNormal));
    }

    // The focus face is the keyboard's focus cue: it shows when Tab or Shift+Tab
    // brings the focus, not when a press or the program gives it.
    void focusFace_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("face");
        QTest::newRow("Tab") << "tab" << kFocus;
        QTest::newRow("Shift+Tab") << "backtab" << kFocus;
        QTest::newRow("in code") << "code" << kNormal;
        QTest::newRow("a press") << "press" << kNormal;
    }
    void focusFace() {
        QFETCH(QString, how);
        QFETCH(int, face);
        if (how == "tab") QTest::keyClick(m_pOther, Qt::Key_Tab);
        else if (how == "backtab") QTest::keyClick(m_pOther, Qt::Key_Backtab, Qt::ShiftModifier);
        else if (how == "code") m_pButton->setFocus();
        else {
            QTest::mousePress(m_pButton, Qt::LeftButton, {}, kInside);
            QTest::mouseMove(m_pButton, kOutside);
            QTRY_VERIFY(!m_pButton->isDown());
        }
        QVERIFY(m_pButton->hasFocus());
        QCOMPARE(Shown(m_pButton), Face(face));
        if (how == "press") QTest::mouseRelease(m_pButton, Qt::LeftButton, {}, kOutside);
        QTest::mouseMove(m_pButton, kInside);  // hover wins over focus
        QTRY_VERIFY(m_pButton->m_bHover);
        QCOMPARE(Shown(m_pButton), Face(kHover));
    }

    // Space presses the focused button: the pressed face while held, a click on
    // release, and the focus face again after it.
    void spacePresses() {
        QSignalSpy clicks(m_pButton, &QAbstractButton::clicked);
        QTest::keyClick(m_pOther, Qt::Key_Tab);
        QVERIFY(m_pButton->hasFocus());
        QTest::keyPress(m_pButton, Qt::Key_Space);
        QCOMPARE(Shown(m_pButton), Face(kPressed));
        QCOMPARE(clicks.count(), 0);
        QTest::keyRelease(m_pButton, Qt::Key_Space);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(Shown(m_pButton), Face(kFocus));
    }

    void pressedFollowsThePointer() {
        QSignalSpy clicks(m_pButton, &QAbstractButton::clicked);
        QTest::mouseMove(m_pButton, kInside);
        QTest::mousePress(m_pButton, Qt::LeftButton, {}, kInside);
        QVERIFY(m_pButton->m_bLButtonDown);
        QVERIFY(!m_pButton->m_bHover);  // a press clears the hover
        QCOMPARE(Shown(m_pButton), Face(kPressed));
        // Off the button while held: not pressed (the press gave it the focus,
        // but no focus cue).
        QTest::mouseMove(m_pButton, kOutside);
        QTRY_VERIFY(!m_pButton->isDown());
        QCOMPARE(Shown(m_pButton), Face(kNormal));
        // Back on: pressed again.
        QTest::mouseMove(m_pButton, kInside);
        QTRY_VERIFY(m_pButton->isDown());
        QCOMPARE(Shown(m_pButton), Face(kPressed));
        // Off again and released there: no click.
        QTest::mouseMove(m_pButton, kOutside);
        QTRY_VERIFY(!m_pButton->isDown());
        QTest::mouseRelease(m_pButton, Qt::LeftButton, {}, kOutside);
        QVERIFY(!m_pButton->m_bLButtonDown);
        QCOMPARE(clicks.count(), 0);
    }

    void clickThenHoverComesBackOnMove() {
        QSignalSpy clicks(m_pButton, &QAbstractButton::clicked);
        QTest::mouseMove(m_pButton, kInside);
        QTest::mouseClick(m_pButton, Qt::LeftButton, {}, kInside);
        QCOMPARE(clicks.count(), 1);
        // Right after the click: no hover until the pointer moves.
        QVERIFY(!m_pButton->m_bHover);
        QCOMPARE(Shown(m_pButton), Face(kNormal));
        QTest::mouseMove(m_pButton, kInside + QPoint(3, 1));
        QTRY_VERIFY(m_pButton->m_bHover);
        QCOMPARE(Shown(m_pButton), Face(kHover));
    }

    void focusLossEndsThePress() {
        QSignalSpy clicks(m_pButton, &QAbstractButton::clicked);
        QTest::mousePress(m_pButton, Qt::LeftButton, {}, kInside);
        QVERIFY(m_pButton->isDown());
        m_pOther->setFocus();  // e.g. a dialog opens
        QVERIFY(!m_pButton->m_bLButtonDown);
        QVERIFY(!m_pButton->isDown());
        QTest::mouseMove(m_pButton, kInside + QPoint(1, 0));
        QVERIFY(!m_pButton->isDown());
        QTest::mouseRelease(m_pButton, Qt::LeftButton, {}, kInside);
        QCOMPARE(clicks.count(), 0);
    }

    void emptyFacesFallBack() {
        const QColor face = m_pButton->palette().color(QPalette::Button);
        const QSize size = m_pButton->size();
        // No faces at all: plain button-face fill, in every state.
        m_pButton->SetBitmaps(0, 0, 0, 0);
        QCOMPARE(Shown(m_pButton), Filled(size, face));
        QTest::mousePress(m_pButton, Qt::LeftButton, {}, kInside);
        QCOMPARE(Shown(m_pButton), Filled(size, face));
        QTest::mouseRelease(m_pButton, Qt::LeftButton, {}, kInside);

        // Only a normal face: hover and focus fall back to it, pressed to the fill.
        m_pButton->SetBitmaps(kNormal, 0, 0, 0);
        m_pButton->setFocus();
        QCOMPARE(Shown(m_pButton), Face(kNormal));
        QTest::mouseMove(m_pButton, kInside);
        QTRY_VERIFY(m_pButton->m_bHover);
        QCOMPARE(Shown(m_pButton), Face(kNormal));
        QTest::mousePress(m_pButton, Qt::LeftButton, {}, kInside);
        QCOMPARE(Shown(m_pButton), Filled(size, face));
        QTest::mouseRelease(m_pButton, Qt::LeftButton, {}, kInside);

        // A pressed face without a normal one: idle shows the fill.
        m_pButton->SetBitmaps(0, kPressed, kHover, kFocus);
        QCOMPARE(Shown(m_pButton), Filled(size, face));
        QTest::mousePress(m_pButton, Qt::LeftButton, {}, kInside);
        QCOMPARE(Shown(m_pButton), Face(kPressed));
        QTest::mouseRelease(m_pButton, Qt::LeftButton, {}, kInside);
    }

    void setBitmapsDoesNotRepaint() {
        CPaintCounter counter;
        m_pButton->installEventFilter(&counter);
        QTest::qWait(20);
        counter.m_nPaints = 0;
        m_pButton->SetBitmaps(135, 137, 136, 135);
        QTest::qWait(50);
        QCOMPARE(counter.m_nPaints, 0);
        m_pButton->update();  // the caller repaints
        QTRY_VERIFY(counter.m_nPaints > 0);
        QCOMPARE(Shown(m_pButton), Face(135));
        m_pButton->removeEventFilter(&counter);
    }

    void sizeHintIsTheFace() { QCOMPARE(m_pButton->sizeHint(), QSize(140, 52)); }
};

QTEST_MAIN(TestBitmapButton)
#include "tst_bitmap_button.moc"
