// The main window with a real engine: layout, stacking, shape and position, the
// status lines, and the buttons' guards. Questions go through the modal seam.
#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include "app/DownloaderDlg.h"
#include "app/WebPanel.h"
#include "controls/BitmapButtonEx.h"
#include "controls/ProgressCtrlEx.h"
#include "controls/SkinRegion.h"
#include "controls/SkinResources.h"
#include "controls/SkinWindow.h"
#include "platform/ModalQuestions.h"
#include "platform/Screen.h"
#include "platform/Shell.h"
#include "tests/engine/EngineTestAccess.h"

using A = CEngineTestAccess;

namespace {

// Child controls from the top of the stacking order down, by id.
QList<int> StackingFromTop(const QWidget& wnd) {
    // Qt keeps child widgets in stacking order with the topmost last, so putting each id in front
    // turns the list into top-down order. Children that are no widgets, or whose object name is
    // not a number, leave bOk false and are skipped.
    QList<int> ids;
    for (QObject* o : wnd.children()) {
        auto* w = qobject_cast<QWidget*>(o);
        bool bOk = false;
        const int nID = w ? w->objectName().toInt(&bOk) : 0;
        if (bOk) ids.prepend(nID);
    }
    return ids;
}

// One fixed format for all grabs, because QImage equality also compares the format; this way a
// mismatch means different pixels.
QImage Grab(QWidget& w, const QRect& rc) { return w.grab(rc).toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

// Each test, and each data row, gets its own engine and dialog from init(). The hooks set in
// initTestCase() stay for the whole run and write what the window asks or opens into two lists,
// which the tests then compare.
class MainWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_cwd;
    QStringList m_questions;
    QStringList m_opened;
    // The dialog is built on a reference to the engine, so the engine is declared first: members
    // are destroyed in reverse order and the dialog goes before it.
    std::unique_ptr<CDownloadEngine> m_pEngine;
    std::unique_ptr<CDownloaderDlg> m_pDlg;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(QDir::setCurrent(m_cwd.path()));
        // Every question is recorded with its kind in front and answered at once with a refusal:
        // cancel for the folder browser, no for a box. A test therefore never waits for a user.
        SetModalHook([this](const ModalRequest& r) {
            m_questions << (r.kind == ModalRequest::FolderBrowser ? "browse " : "box ") + r.text;
            return ModalAnswer{r.kind == ModalRequest::FolderBrowser ? IDCANCEL : IDNO, {}};
        });
        // The path is recorded and success reported before the hook returns, so a test can check
        // m_opened straight after the click.
        SetShellOpenHook([this](const QString& path, std::function<void(bool)> done) {
            m_opened << path;
            done(true);
        });
    }
    // The dialog is initialised but not shown; tests that need a visible window or the web panel
    // call show() themselves.
    void init() {
        m_questions.clear();
        m_opened.clear();
        m_pEngine = std::make_unique<CDownloadEngine>();
        m_pDlg = std::make_unique<CDownloaderDlg>(*m_pEngine);
        m_pDlg->InitDialog();
    }
    void cleanup() {
        // Dialog first, since it still refers to the engine.
        m_pDlg.reset();
        m_pEngine.reset();
    }

    void layoutAndStacking_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("Start") << 1001 << QRect(512, 354, 140, 52);
        QTest::newRow("Setting") << 1002 << QRect(586, 316, 68, 28);
        QTest::newRow("Save Path") << 1003 << QRect(511, 316, 68, 28);
        QTest::newRow("Connection") << 1004 << QRect(435, 380, 68, 28);
        QTest::newRow("Minimize") << 1005 << QRect(567, 36, 20, 17);
        QTest::newRow("Close") << 1006 << QRect(624, 36, 20, 17);
        QTest::newRow("progress bar") << 1010 << QRect(182, 352, 319, 23);
        QTest::newRow("status line") << 1011 << QRect(42, 356, 132, 18);
        // The tip line covers x 42 to 511 and Save Path starts at x 511, so the two share one
        // pixel column between y 324 and 341. Their stacking order decides what is seen there.
        QTest::newRow("tip line") << 1012 << QRect(42, 324, 470, 18);
    }
    void layoutAndStacking() {
        QFETCH(int, id);
        QFETCH(QRect, rect);
        CDownloaderDlg& dlg = *m_pDlg;
        QCOMPARE(dlg.GetDlgItem(id)->geometry(), rect);
        // The whole list is compared, so a missing control or an extra one with a numeric name
        // fails as well as a wrong order.
        QCOMPARE(StackingFromTop(dlg), (QList<int>{1005, 1006, 1004, 1003, 1002, 1001, 1011, 1012, 1010}));
        // The first tab stop is the top of the stacking order.
        QCOMPARE(dlg.nextInFocusChain(), dlg.GetDlgItem(1005));
    }

    void sizeShapeAndPlace() {
        CDownloaderDlg& dlg = *m_pDlg;
        QCOMPARE(dlg.size(), QSize(700, 492));
        QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("ZQ3官方下载器"));
        QVERIFY(!dlg.windowIcon().isNull());
        QCOMPARE(dlg.mask(), SkinRegionFromImage(LoadSkinImage(131), QSize(700, 492)));
        QCOMPARE(dlg.pos(), CentredSkinOrigin(WorkArea(), QSize(700, 492)));
        // A fixed work area, independent of the screen the test runs on: (1366 - 700) / 2 = 333
        // and (728 - 492) / 2 = 118.
        QCOMPARE(CentredSkinOrigin(QRect(0, 0, 1366, 728), QSize(700, 492)), QPoint(333, 118));
    }

    void panelAboveAllAtFirstShow() {
        CDownloaderDlg& dlg = *m_pDlg;
        // Initialising alone does not make the panel; the first show does.
        QVERIFY(!dlg.m_webPanel);
        dlg.show();
        QVERIFY(dlg.m_webPanel);
        QCOMPARE(dlg.m_webPanel->geometry(), QRect(27, 459, 334, 12));
        // The last child is the topmost, so the panel made at show time lies over the nine
        // controls.
        QCOMPARE(dlg.children().last(), dlg.m_webPanel);
        CmyDHtml* panel = dlg.m_webPanel;
        dlg.hide();
        dlg.show();
        QCOMPARE(dlg.m_webPanel, panel);  // made once
    }

    void startTexts() {
        CDownloaderDlg& dlg = *m_pDlg;
        QCOMPARE(dlg.m_staticStatus->text(), QStringLiteral("下载状态：未开始"));
        QCOMPARE(dlg.m_staticTip->text(), QStringLiteral("请点击“开始”按钮，并按提示设置您要保存的路径！"));
        for (QLabel* line : {dlg.m_staticStatus, dlg.m_staticTip}) {
            // The template's 9 points (12 pixels here) at most: smaller where the
            // longest texts need it (status_lines_fit).
            QVERIFY(QFontInfo(line->font()).pixelSize() <= 12);
            QCOMPARE(line->palette().color(QPalette::WindowText), QColor(Qt::white));
            // No background of its own, so the skin shows through behind the white text.
            QVERIFY(!line->autoFillBackground());
        }
        QCOMPARE(dlg.m_progress->GetPos(), 0);
        QCOMPARE(dlg.StartFace(), 132);
    }

    // The skin under a line is painted again before its new text: a shorter text
    // leaves nothing of the longer one.
    void shorterTextLeavesNoTrace() {
        CDownloaderDlg& dlg = *m_pDlg;
        dlg.show();
        const QRect tip(42, 324, 470, 18);
        Q_EMIT m_pEngine->tipTextChanged(QStringLiteral("已下载：[3.01GB] 总大小：[6.70GB] 速度：[2.35MB/s] 剩余时间：[0时29分41秒]"));
        // The grab follows the signal directly, so the dialog has to take the new text within the
        // emit itself.
        const QImage longText = Grab(dlg, tip);
        Q_EMIT m_pEngine->tipTextChanged(QStringLiteral("启动成功"));
        const QImage shortText = Grab(dlg, tip);
        // Without this check the final comparison would also pass if neither text were drawn.
        QVERIFY(longText != shortText);

        // The reference is a second window that never held the long text. Any leftover pixel in
        // the first one makes the two grabs differ.
        CDownloadEngine engine;
        CDownloaderDlg fresh(engine);
        fresh.InitDialog();
        fresh.show();
        Q_EMIT engine.tipTextChanged(QStringLiteral("启动成功"));
        QCOMPARE(shortText, Grab(fresh, tip));
    }

    // A folder whose name holds markup is shown as the characters it has, never
    // rendered: the line looks exactly like a plain-text line with that text, and
    // what assistive technology reads is that text too.
    void markupInAFolderNameIsText_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("bold") << QStringLiteral("/home/玩家/<b>游戏</b>/");
        QTest::newRow("image") << QStringLiteral("/media/<img src=\"/usr/share/a.png\">/");
        QTest::newRow("link") << QStringLiteral("/srv/<a href=\"http://127.0.0.1:9/\">点此</a>/");
        QTest::newRow("big red") << QStringLiteral("/data/<font size=7 color=red>X</font>/");
    }
    void markupInAFolderNameIsText() {
        QFETCH(QString, folder);
        CDownloaderDlg& dlg = *m_pDlg;
        dlg.show();
        const QString text = QStringLiteral("下载完成，保存路径：") + folder;  // all within the line's width
        // Guards the test itself: if Qt did not take the text for rich text, a label with
        // automatic format would pass too.
        QVERIFY(Qt::mightBeRichText(text));  // what an automatic format would render
        Q_EMIT m_pEngine->tipTextChanged(text);
        QCOMPARE(dlg.m_staticTip->text(), text);
        const QRect tip(42, 324, 470, 18);
        const QImage shown = Grab(dlg, tip);

        // The same line drawn as plain text.
        QLabel plain(&dlg);
        // Font, colours, alignment and place are copied from the real line, so the way the text is
        // interpreted is the only thing left to differ.
        plain.setTextFormat(Qt::PlainText);
        plain.setFont(dlg.m_staticTip->font());
        plain.setPalette(dlg.m_staticTip->palette());
        plain.setAlignment(dlg.m_staticTip->alignment());
        plain.setGeometry(tip);
        plain.setText(text);
        // The real line is hidden so that it does not show through the transparent parts of the
        // copy. The copy needs its own show() because it was added to a window already visible.
        dlg.m_staticTip->hide();
        plain.show();
        QCOMPARE(shown, Grab(dlg, tip));
        QCOMPARE(QAccessible::queryAccessibleInterface(dlg.m_staticTip)->text(QAccessible::Name), text);
    }

    void engineSignalsDriveBarAndFace() {
        CDownloaderDlg& dlg = *m_pDlg;
        Q_EMIT m_pEngine->progressChanged(42);
        QCOMPARE(dlg.m_progress->GetPos(), 42);
        Q_EMIT m_pEngine->startFaceChanged(CDownloadEngine::FACE_CONTINUE);
        QCOMPARE(dlg.StartFace(), 138);
        // The loaded image is converted to the format of the button's pixmap first; otherwise
        // equal pixels in different formats would compare as unequal.
        QCOMPARE(dlg.m_btnStart->m_bmpNormal.toImage(), LoadSkinImage(138).convertToFormat(
                                                            dlg.m_btnStart->m_bmpNormal.toImage().format()));
        Q_EMIT m_pEngine->statusTextChanged(QStringLiteral("下载状态：暂停中"));
        QCOMPARE(dlg.m_staticStatus->text(), QStringLiteral("下载状态：暂停中"));
    }

    void savePathBeforeAndAfterStart() {
        CDownloaderDlg& dlg = *m_pDlg;
        dlg.m_btnSavePath->click();
        // Polled, so the question may also arrive from the event loop after the click. The hook
        // cancels it, and nothing must be opened then.
        QTRY_COMPARE(m_questions, QStringList{"browse 设置下载保存的路径"});
        QVERIFY(m_opened.isEmpty());

        // With a download running the same button opens the saved folder instead of asking for
        // one.
        A::SetSavePath(*m_pEngine, QStringLiteral("/data/游戏/"));
        A::SetDownloadState(*m_pEngine, DS_DOWNLOADING);
        dlg.m_btnSavePath->click();
        QCOMPARE(m_opened, QStringList{"/data/游戏/"});
    }

    void connectionWaitsForTheFirstTorrent() {
        CDownloaderDlg& dlg = *m_pDlg;
        dlg.show();
        dlg.m_btnConnection->click();
        // Runs the event loop for a while, so that a dialog opened late would be caught by the
        // next check.
        QTest::qWait(100);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // While the setup program starts: Start, Setting and Connection do nothing;
    // Save Path, Minimize and dragging still work.
    void whileInstalling() {
        CDownloaderDlg& dlg = *m_pDlg;
        dlg.show();
        // The path is set so that Save Path has a folder to open further down, while the
        // installing flag holds back the other three buttons.
        A::SetSavePath(*m_pEngine, QStringLiteral("/data/"));
        A::SetDownloadState(*m_pEngine, DS_COMPLETE);
        A::SetInstalling(*m_pEngine, true);
        for (CBitmapButtonEx* b : {dlg.m_btnStart, dlg.m_btnSetting, dlg.m_btnConnection}) b->click();
        QTest::qWait(100);
        Settle();
        QVERIFY(m_questions.isEmpty());
        QVERIFY(m_opened.isEmpty());
        QVERIFY(!QApplication::activeModalWidget());

        dlg.m_btnSavePath->click();
        QCOMPARE(m_opened, QStringList{"/data/"});

        const QPoint start = dlg.pos();
        const QPoint press(300, 120);  // bare skin
        // The point must hit no child control, or in real use the press would go to that control
        // and not to the window.
        QVERIFY(!dlg.childAt(press));
        QMouseEvent down(QEvent::MouseButtonPress, press, dlg.mapToGlobal(press), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &down);
        // The target is fixed in global coordinates before the window moves: 25 right and 15 down
        // from the press.
        const QPoint to = dlg.mapToGlobal(press) + QPoint(25, 15);
        // A move event carries no button of its own; the held left button is in the buttons
        // argument.
        QMouseEvent move(QEvent::MouseMove, dlg.mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&dlg, &move);
        // The local point is worked out anew because the window has moved meanwhile. For the move
        // event it was (325, 135); after a correct drag it is (300, 120) again, the point first
        // grabbed.
        QMouseEvent up(QEvent::MouseButtonRelease, dlg.mapFromGlobal(to), to, Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(&dlg, &up);
        QCOMPARE(dlg.pos(), start + QPoint(25, 15));

        dlg.m_btnMinimize->click();
        // The window state may change only after the event loop has run, hence the polling.
        QTRY_VERIFY(dlg.windowState() & Qt::WindowMinimized);
        // Restoring keeps the shape.
        dlg.showNormal();
        QCOMPARE(dlg.mask(), SkinRegionFromImage(LoadSkinImage(131), QSize(700, 492)));
    }

    void enterDoesNothing() {
        CDownloaderDlg& dlg = *m_pDlg;
        dlg.show();
        // The key goes to the Minimize button, the first tab stop. Return must neither close the
        // window nor raise a question.
        QTest::keyClick(dlg.GetDlgItem(1005), Qt::Key_Return);
        QVERIFY(dlg.isVisible());
        QVERIFY(m_questions.isEmpty());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
