// The rate-limit dialog: its texts and rules, the limits it hands to a running
// session, and its skinned window.
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QtTest>
#include <memory>

#include "res/Resource.h"
#include "controls/BitmapButtonEx.h"
#include "controls/SkinRegion.h"
#include "controls/SkinResources.h"
#include "controls/SkinWindow.h"
#include "dialogs/LimitText.h"
#include "dialogs/SetDlg.h"
#include "engine/DownloadEngine.h"
#include "platform/Screen.h"
#include "tests/dialogs/DialogTest.h"
#include "tests/engine/EngineTestAccess.h"

namespace {

// What an edit shows when there is no limit. Read as a number it gives 0, the value that stands
// for no limit.
const QString kUnlimited = QStringLiteral("无限速");

// Gives null if the id is missing or names something other than a line edit. The callers use the
// result directly, so they must pass the id of an edit.
QLineEdit* Edit(CDialogBase& dlg, int nID) { return qobject_cast<QLineEdit*>(dlg.GetDlgItem(nID)); }

// Replaces the text by way of key events, as a user would, so the dialog's own key handling takes
// part. An empty text sends no further keys and leaves the edit cleared.
void Type(QLineEdit* pEdit, const QString& text) {
    pEdit->setFocus();
    pEdit->selectAll();
    QTest::keyClick(pEdit, Qt::Key_Delete);
    // Stays true for an empty text and turns false for good at the first character beyond ASCII.
    bool bLatin1 = true;
    for (QChar c : text) bLatin1 &= c.unicode() < 0x80;
    if (bLatin1) QTest::keyClicks(pEdit, text);
    else pEdit->insert(text);  // the test's keyboard types ASCII only: paste the rest
}

}  // namespace

// One engine serves all the tests, and the two limit globals persist as well, so a limit set by
// one test is still in force in the next. Tests that depend on a limit therefore confirm their own
// first, and the check of the untouched state has to be declared before any of them.
class TestSetDlg : public QObject {
    Q_OBJECT
    std::unique_ptr<CDownloadEngine> m_engine;

    // Reads what the session really uses, in bytes per second, where 0 means no limit. The globals
    // hold the same limits in KB.
    int SessionLimit(lt::settings_pack::int_types name) {
        return CEngineTestAccess::Session(*m_engine).get_settings().get_int(name);
    }
    // Opens the dialog and returns the two texts it shows (download, upload).
    QStringList ShownTexts() {
        CSetDlg dlg(*m_engine);
        QStringList texts;
        // The function given to RunModal works on the dialog while it is open and has to end it.
        // Cancelling here means that looking at the texts changes no limit.
        RunModal(dlg, [&] {
            texts << Edit(dlg, IDC_EDIT_DOWNLOAD_LIMIT)->text() << Edit(dlg, IDC_EDIT_UPLOAD_LIMIT)->text();
            dlg.EndDialog(IDCANCEL);
        });
        return texts;
    }
    // Confirms the two texts (with the close cross) and checks it took.
    void Confirm(const QString& down, const QString& up) {
        // A fresh dialog for each call, so it begins with the limits in force and not with texts
        // left from an earlier one.
        CSetDlg dlg(*m_engine);
        const int nResult = RunModal(dlg, [&] {
            Type(Edit(dlg, IDC_EDIT_DOWNLOAD_LIMIT), down);
            Type(Edit(dlg, IDC_EDIT_UPLOAD_LIMIT), up);
            QTest::mouseClick(dlg.GetDlgItem(IDC_BTN_SET_CLOSE), Qt::LeftButton);
        });
        // On failure this returns from Confirm alone; the calling test goes on and fails at its
        // own checks.
        QCOMPARE(nResult, IDOK);
    }

private Q_SLOTS:
    void initTestCase() {
        m_engine = std::make_unique<CDownloadEngine>();
        // The tests start from no limit in either direction, which the first opening below depends
        // on.
        QCOMPARE(g_nDownloadLimitKB, 0);
        QCOMPARE(g_nUploadLimitKB, 0);
    }
    // Destroys the engine while the application object still exists, instead of leaving it to the
    // end of the test object.
    void cleanupTestCase() { m_engine.reset(); }

    // Must stay ahead of the tests that confirm a limit, as nothing in it resets the shared state.
    void firstOpeningShowsUnlimited() {
        QCOMPARE(ShownTexts(), (QStringList{kUnlimited, kUnlimited}));
        QCOMPARE(SessionLimit(lt::settings_pack::download_rate_limit), 0);
    }

    // The rules: skip leading blanks, take one sign, read digits up to the first other character,
    // and hold the result within the range of int. A text without digits gives 0, so it never
    // counts as an error.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("number") << "10240" << 10240;
        QTest::newRow("unlimited text") << kUnlimited << 0;
        QTest::newRow("empty") << "" << 0;
        // Reading stops at the 'a' and keeps the 12 found so far.
        QTest::newRow("digits then letters") << "12abc" << 12;
        QTest::newRow("leading blanks") << " \t7" << 7;
        QTest::newRow("signs") << "-5" << -5;
        QTest::newRow("plus") << "+9" << 9;
        QTest::newRow("sign alone") << "-" << 0;
        QTest::newRow("too large") << "12345678901234567890" << INT_MAX;
        QTest::newRow("too small") << "-12345678901234567890" << INT_MIN;
        // One more than INT_MAX. It must be held at the maximum, where plain 32-bit arithmetic
        // would wrap it to a negative number.
        QTest::newRow("just above 32 bits") << "2147483648" << INT_MAX;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(ParseLimitText(text), value);
    }

    // The step looks at the old value, not at the result. An old value of 0 gives 10240 whichever
    // arrow was used, one from 1 to 10240 gets the delta added, and one outside that range becomes
    // the unlimited text.
    void arrows_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("after");
        QTest::newRow("up on unlimited") << kUnlimited << 5 << "10240";
        QTest::newRow("down on unlimited") << kUnlimited << -5 << "10240";
        // 10240 is still in range, so 5 is added although the sum lies above it. The next row
        // shows the following click, which finds 10245 out of range.
        QTest::newRow("up on 10240") << "10240" << 5 << "10245";
        QTest::newRow("up on 10245") << "10245" << 5 << kUnlimited;
        // In the same way 3 - 5 = -2 is shown as it is, and it takes another click to reach the
        // unlimited text.
        QTest::newRow("down on 3") << "3" << -5 << "-2";
        QTest::newRow("down on -2") << "-2" << -5 << kUnlimited;
        QTest::newRow("down on 5") << "5" << -5 << "0";
        // 0 reads the same as the unlimited text, so the down arrow jumps to 10240 instead of
        // going to -5.
        QTest::newRow("down on 0") << "0" << -5 << "10240";
        QTest::newRow("up on 1") << "1" << 5 << "6";
        QTest::newRow("up on empty") << "" << 5 << "10240";
        QTest::newRow("up on letters") << "abc" << 5 << "10240";
        // The letters are dropped on the way: 12 is read, 5 is taken off and 7 is written.
        QTest::newRow("down on 12abc") << "12abc" << -5 << "7";
    }
    void arrows() {
        QFETCH(QString, before);
        QFETCH(int, delta);
        QFETCH(QString, after);
        QCOMPARE(StepLimitText(before, delta), after);
    }

    // Each arrow button steps its own edit in its own direction.
    void arrowButtons_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("after");
        QTest::newRow("download up") << IDC_BTN_DOWNLOAD_INC << IDC_EDIT_DOWNLOAD_LIMIT << "105";
        QTest::newRow("download down") << IDC_BTN_DOWNLOAD_DEC << IDC_EDIT_DOWNLOAD_LIMIT << "95";
        QTest::newRow("upload up") << IDC_BTN_UPLOAD_INC << IDC_EDIT_UPLOAD_LIMIT << "105";
        QTest::newRow("upload down") << IDC_BTN_UPLOAD_DEC << IDC_EDIT_UPLOAD_LIMIT << "95";
    }
    void arrowButtons() {
        QFETCH(int, button);
        QFETCH(int, edit);
        QFETCH(QString, after);
        CSetDlg dlg(*m_engine);
        RunModal(dlg, [&] {
            // Both edits get the same start value, well inside the range, so a click must give 105
            // or 95 and a click that reached the wrong edit would be noticed.
            Edit(dlg, IDC_EDIT_DOWNLOAD_LIMIT)->setText("100");
            Edit(dlg, IDC_EDIT_UPLOAD_LIMIT)->setText("100");
            QTest::mouseClick(dlg.GetDlgItem(button), Qt::LeftButton);
            QCOMPARE(Edit(dlg, edit)->text(), after);
            // The edit that does not belong to the button, which has to keep its 100.
            const int other = edit == IDC_EDIT_DOWNLOAD_LIMIT ? IDC_EDIT_UPLOAD_LIMIT : IDC_EDIT_DOWNLOAD_LIMIT;
            QCOMPARE(Edit(dlg, other)->text(), QString("100"));
            dlg.EndDialog(IDCANCEL);
        });
    }

    // What the session gets and what the next opening shows, for a text
    // confirmed in the download edit (the upload edit gets the same text).
    void confirmation_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limitKB");  // 0: no limit
        QTest::newRow("10240") << "10240" << 10240;
        QTest::newRow("1") << "1" << 1;
        // The first value above the maximum. It is dropped to no limit, not lowered to 10240.
        QTest::newRow("10241") << "10241" << 0;
        QTest::newRow("0") << "0" << 0;
        // A negative value, which the arrows can leave in an edit, means no limit too.
        QTest::newRow("-5") << "-5" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("abc") << "abc" << 0;
        QTest::newRow("12abc") << "12abc" << 12;
        QTest::newRow("blank 7") << " 7" << 7;
        // This text is read as INT_MAX, which is above 10240, so it ends as no limit like any
        // other number that is too large.
        QTest::newRow("20 digits") << "12345678901234567890" << 0;
        QTest::newRow("unlimited text") << kUnlimited << 0;
    }
    void confirmation() {
        QFETCH(QString, text);
        QFETCH(int, limitKB);
        Confirm("333", "444");  // a limit in force before, so that each row changes it
        // Makes sure the earlier limit has arrived. Otherwise the rows that expect 0 could pass
        // without the second confirmation doing anything.
        QCOMPARE(SessionLimit(lt::settings_pack::download_rate_limit), 333000);
        Confirm(text, text);
        // A KB is 1000 bytes here: 10240 gives 10240000 bytes per second, and 0 stays 0.
        QCOMPARE(SessionLimit(lt::settings_pack::download_rate_limit), limitKB * 1000);
        QCOMPARE(SessionLimit(lt::settings_pack::upload_rate_limit), limitKB * 1000);
        QCOMPARE(g_nDownloadLimitKB, limitKB);
        QCOMPARE(g_nUploadLimitKB, limitKB);
        // The next opening shows the limit in force and not the text that was typed, so "12abc"
        // comes back as 12 and "-5" as the unlimited text.
        const QString shown = limitKB ? QString::number(limitKB) : kUnlimited;
        QCOMPARE(ShownTexts(), (QStringList{shown, shown}));
    }

    // Enter in either edit confirms like the close cross; the two directions are
    // independent.
    void enterConfirms_data() {
        QTest::addColumn<int>("edit");
        QTest::newRow("in the download edit") << IDC_EDIT_DOWNLOAD_LIMIT;
        QTest::newRow("in the upload edit") << IDC_EDIT_UPLOAD_LIMIT;
    }
    void enterConfirms() {
        QFETCH(int, edit);
        // Clears whatever limits earlier tests left, so that the 250000 below can only come from
        // this dialog.
        Confirm("", "");
        CSetDlg dlg(*m_engine);
        const int nResult = RunModal(dlg, [&] {
            Type(Edit(dlg, IDC_EDIT_DOWNLOAD_LIMIT), "250");
            // Reads as 0, so the upload stays unlimited while the download gets its limit. A
            // mix-up of the two directions would show in the checks below.
            Type(Edit(dlg, IDC_EDIT_UPLOAD_LIMIT), "abc");
            QTest::keyClick(Edit(dlg, edit), Qt::Key_Return);
        });
        QCOMPARE(nResult, IDOK);
        QCOMPARE(SessionLimit(lt::settings_pack::download_rate_limit), 250000);
        QCOMPARE(SessionLimit(lt::settings_pack::upload_rate_limit), 0);
        QCOMPARE(ShownTexts(), (QStringList{"250", kUnlimited}));
    }

    // Escape and the window's close throw the typed values away.
    void discarding_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("window close") << false;
    }
    void discarding() {
        QFETCH(bool, escape);
        // The values to be kept. They differ from the 5000 and 7 typed below, both of which are
        // valid and would take effect if they were confirmed.
        Confirm("100", "");
        CSetDlg dlg(*m_engine);
        const int nResult = RunModal(dlg, [&] {
            Type(Edit(dlg, IDC_EDIT_DOWNLOAD_LIMIT), "5000");
            Type(Edit(dlg, IDC_EDIT_UPLOAD_LIMIT), "7");
            // The key goes to the edit that has the user's attention, so it must get from there to
            // the dialog.
            if (escape) QTest::keyClick(Edit(dlg, IDC_EDIT_DOWNLOAD_LIMIT), Qt::Key_Escape);
            else dlg.close();
        });
        QCOMPARE(nResult, IDCANCEL);
        // The session, the globals and the next opening are all checked, since a discarded value
        // could leak into one of them alone.
        QCOMPARE(SessionLimit(lt::settings_pack::download_rate_limit), 100000);
        QCOMPARE(SessionLimit(lt::settings_pack::upload_rate_limit), 0);
        QCOMPARE(g_nDownloadLimitKB, 100);
        QCOMPARE(g_nUploadLimitKB, 0);
        QCOMPARE(ShownTexts(), (QStringList{"100", kUnlimited}));
    }

    // Skin size and shape, centred on the work area even with an owner elsewhere.
    void skinnedWindow() {
        QWidget owner;
        // A small owner in the corner: centring on it would give a position far from the centre of
        // the work area, so the two cases cannot be confused.
        owner.setGeometry(0, 0, 200, 150);
        owner.show();
        CSetDlg dlg(*m_engine, &owner);
        RunModal(dlg, [&] {
            QCOMPARE(dlg.size(), QSize(319, 166));
            QCOMPARE(dlg.pos(), CentredSkinOrigin(WorkArea(), QSize(319, 166)));
            QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
            // The exclusive-or of two regions is empty exactly when they are equal, so the
            // window's mask must match the shape of the skin without a pixel more or less.
            QVERIFY(dlg.mask().xored(SkinRegionFromImage(LoadSkinImage(IDB_SKIN_SET), dlg.size())).isEmpty());
            // Bare skin away from the controls shows the skin bitmap.
            const QImage shown = Grab(&dlg);
            // Converted to a format without alpha, so that its pixel values compare directly with
            // those of the grabbed window.
            const QImage skin = LoadSkinImage(IDB_SKIN_SET).convertToFormat(QImage::Format_RGB32);
            for (QPoint p : {QPoint(40, 40), QPoint(20, 150), QPoint(300, 100)})
                QCOMPARE(shown.pixel(p), skin.pixel(p));
            dlg.EndDialog(IDCANCEL);
        });
    }

    // Coordinates are relative to the dialog. The upload controls repeat the download ones 47
    // pixels lower, for example the edits at 64 and 111, so the two groups should be moved
    // together.
    void controlRectangles_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("close cross") << IDC_BTN_SET_CLOSE << QRect(285, 14, 20, 17);
        QTest::newRow("upload edit") << IDC_EDIT_UPLOAD_LIMIT << QRect(90, 111, 98, 25);
        QTest::newRow("download edit") << IDC_EDIT_DOWNLOAD_LIMIT << QRect(90, 64, 98, 25);
        QTest::newRow("download up") << IDC_BTN_DOWNLOAD_INC << QRect(193, 63, 27, 12);
        QTest::newRow("download down") << IDC_BTN_DOWNLOAD_DEC << QRect(193, 78, 27, 12);
        QTest::newRow("upload up") << IDC_BTN_UPLOAD_INC << QRect(193, 110, 27, 12);
        QTest::newRow("upload down") << IDC_BTN_UPLOAD_DEC << QRect(193, 125, 27, 12);
        // A width of -1 marks a control whose position alone is checked.
        QTest::newRow("download unit") << IDC_STATIC_DOWNLOAD_UNIT << QRect(225, 68, -1, -1);
        QTest::newRow("upload unit") << IDC_STATIC_UPLOAD_UNIT << QRect(225, 115, -1, -1);
    }
    void controlRectangles() {
        QFETCH(int, id);
        QFETCH(QRect, rect);
        CSetDlg dlg(*m_engine);
        RunModal(dlg, [&] {
            QWidget* w = dlg.GetDlgItem(id);
            // Visibility depends on the dialog being open, which is why the check is made inside
            // RunModal.
            QVERIFY(w && w->isVisible());
            if (rect.width() < 0) QCOMPARE(w->pos(), rect.topLeft());  // labels keep their own size
            else QCOMPARE(w->geometry(), rect);
            dlg.EndDialog(IDCANCEL);
        });
    }

    // The faces of a button are consecutive bitmaps: the first is normal, the next hover and the
    // third pressed. An up arrow thus uses 174, 175 and 176. Renumbering one of them breaks the
    // whole group.
    void buttonFaces_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("first");
        QTest::newRow("download up") << IDC_BTN_DOWNLOAD_INC << 174;
        QTest::newRow("upload up") << IDC_BTN_UPLOAD_INC << 174;
        QTest::newRow("download down") << IDC_BTN_DOWNLOAD_DEC << 171;
        QTest::newRow("upload down") << IDC_BTN_UPLOAD_DEC << 171;
        QTest::newRow("close cross") << IDC_BTN_SET_CLOSE << 156;
    }
    void buttonFaces() {
        QFETCH(int, id);
        QFETCH(int, first);
        CSetDlg dlg(*m_engine);
        RunModal(dlg, [&] {
            auto* b = qobject_cast<CBitmapButtonEx*>(dlg.GetDlgItem(id));
            // Stops here if the id names another kind of control, before the pointer is used.
            QVERIFY(b);
            // Compared as images, because that compares the pixels, while pixmaps have no such
            // comparison.
            QCOMPARE(b->m_bmpNormal.toImage(), LoadSkinBitmap(first).toImage());
            QCOMPARE(b->m_bmpHover.toImage(), LoadSkinBitmap(first + 1).toImage());
            QCOMPARE(b->m_bmpPressed.toImage(), LoadSkinBitmap(first + 2).toImage());
            QCOMPARE(b->m_bmpFocus.toImage(), LoadSkinBitmap(first + 1).toImage());  // lit, as hover
            dlg.EndDialog(IDCANCEL);
        });
    }

    // Edits: cyan on near-black. Labels: cyan text straight on the skin.
    void colours() {
        CSetDlg dlg(*m_engine);
        RunModal(dlg, [&] {
            QLineEdit* edit = Edit(dlg, IDC_EDIT_DOWNLOAD_LIMIT);
            // A single character at the left leaves the point read below, near the right end of
            // the 98-pixel edit, free of text.
            edit->setText("1");
            // Without the focus no caret and no focus look can get into the picture.
            edit->clearFocus();
            const QImage shownEdit = Grab(edit);
            QCOMPARE(shownEdit.pixel(90, 20), Rgb(8, 8, 8));
            // The text colour is taken from the palette, since the edges of a drawn glyph are
            // blends and a single pixel would prove little.
            QCOMPARE(edit->palette().color(QPalette::Text), QColor(0, 239, 255));

            auto* label = qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_STATIC_DOWNLOAD_UNIT));
            QCOMPARE(label->text(), QString("KB/s"));
            // The grab includes the child controls, and the label's geometry is in the dialog's
            // coordinates, so one pair of x and y serves both this image and the skin.
            const QImage shown = Grab(&dlg);
            const QImage skin = LoadSkinImage(IDB_SKIN_SET).convertToFormat(QImage::Format_RGB32);
            const QRect rc = label->geometry();
            // Every pixel is the skin, the text colour, or a blend of the two: the
            // label paints no background of its own.
            const QRgb text = Rgb(0, 239, 255);
            // Allows 2 on either side for rounding in the blend. With a background of 10 and a
            // text value of 239, anything from 8 to 241 passes.
            auto between = [](int v, int a, int b) { return v >= qMin(a, b) - 2 && v <= qMax(a, b) + 2; };
            int nInk = 0;
            for (int y = rc.top(); y <= rc.bottom(); ++y)
                for (int x = rc.left(); x <= rc.right(); ++x) {
                    const QRgb px = shown.pixel(x, y), bg = skin.pixel(x, y);
                    // Bare skin: the label let the background through here, so there is nothing to
                    // test.
                    if (px == bg) continue;
                    ++nInk;
                    QVERIFY2(between(qRed(px), qRed(bg), qRed(text)) && between(qGreen(px), qGreen(bg), qGreen(text)) &&
                                 between(qBlue(px), qBlue(bg), qBlue(text)),
                             qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
                }
            // A label that drew nothing would pass the loop above, as all its pixels would equal
            // the skin. The count rules that out.
            QVERIFY2(nInk > 20, "the text shows");
            dlg.EndDialog(IDCANCEL);
        });
    }
};

QTEST_MAIN(TestSetDlg)
#include "tst_set_dlg.moc"
