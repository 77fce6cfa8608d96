// The connection dialog's window, list and closing, with a torrent that is gone.
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "res/Resource.h"
#include "controls/BitmapButtonEx.h"
#include "controls/SkinRegion.h"
#include "controls/SkinResources.h"
#include "controls/SkinWindow.h"
#include "dialogs/ConnInfoDlg.h"
#include "dialogs/ListCtrlCl.h"
#include "dialogs/SetDlg.h"
#include "engine/DownloadEngine.h"
#include "platform/Screen.h"
#include "tests/dialogs/DialogTest.h"

// Opens the dialog in its real modal loop and inspects or closes it from a callback that RunModal
// starts once the window is exposed. The checks sit inside the callback because the controls are
// visible only while the loop runs, and each callback ends the dialog itself. All tests share one
// engine that is never started, so it has no torrent to list and the contents stay predictable.
class TestConnInfoDlg : public QObject {
    Q_OBJECT
    std::unique_ptr<CDownloadEngine> m_engine;

private Q_SLOTS:
    void initTestCase() { m_engine = std::make_unique<CDownloadEngine>(); }
    void cleanupTestCase() { m_engine.reset(); }

    // No torrent: the five columns and no rows; the window is the skin.
    void invalidHandleGivesAnEmptyList() {
        QWidget owner;
        // The owner is small and in the corner, so a dialog centred on it would miss the position
        // checked below, which is the centre of the work area.
        owner.setGeometry(0, 0, 200, 150);
        owner.show();
        CConnInfoDlg dlg(*m_engine, &owner);
        // The spy is connected before the loop starts, otherwise the refresh made at the opening
        // would go uncounted.
        QSignalSpy refreshed(&dlg, &CConnInfoDlg::peerListRefreshed);
        RunModal(dlg, [&] {
            QCOMPARE(refreshed.count(), 1);  // at the opening
            auto* list = qobject_cast<CListCtrlCl*>(dlg.GetDlgItem(IDC_LIST_PEERS));
            QVERIFY(list);
            QCOMPARE(list->GetItemCount(), 0);
            QCOMPARE(list->m_ctlHeader->m_saTitles,
                     (QStringList{"IP", "上传速率", "下载速度", "对方已完成", "客户端"}));
            QCOMPARE(list->m_ctlHeader->m_strAlign, QString("00000"));
            // Five columns of 101 take 505 of the list's 523 pixels, which leaves a strip of
            // header without a title.
            for (int i = 0; i < 5; ++i) QCOMPARE(list->columnWidth(i), 101);

            QCOMPARE(dlg.size(), QSize(579, 426));
            QCOMPARE(dlg.pos(), CentredSkinOrigin(WorkArea(), QSize(579, 426)));
            QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
            // The exclusive or of two regions is what belongs to just one of them, so an empty
            // result means the mask equals the skin's outline.
            QVERIFY(dlg.mask().xored(SkinRegionFromImage(LoadSkinImage(IDB_SKIN_CONN), dlg.size())).isEmpty());
            dlg.EndDialog(IDCANCEL);
        });
    }

    void controlRectangles_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("face");
        // The face is the first of three consecutive bitmap numbers: 181 is the normal picture,
        // 182 the hover one and 183 the pressed one.
        QTest::newRow("close button") << IDC_BTN_CONN_CLOSE << QRect(217, 370, 152, 48) << true << 181;
        QTest::newRow("close cross") << IDC_BTN_CONN_CLOSE_X << QRect(565, 11, 20, 20) << false << 156;
        // The list is no bitmap button, so its face of 0 is never looked up.
        QTest::newRow("peer list") << IDC_LIST_PEERS << QRect(16, 61, 523, 280) << true << 0;
    }
    void controlRectangles() {
        QFETCH(int, id);
        QFETCH(QRect, rect);
        QFETCH(bool, visible);
        QFETCH(int, face);
        CConnInfoDlg dlg(*m_engine);
        RunModal(dlg, [&] {
            QWidget* w = dlg.GetDlgItem(id);
            QVERIFY(w);
            QCOMPARE(w->geometry(), rect);
            QCOMPARE(w->isVisible(), visible);
            // The cast gives null for the list, which skips the pictures. They are compared as
            // images because QPixmap has no comparison of its own.
            if (auto* b = qobject_cast<CBitmapButtonEx*>(w)) {
                QCOMPARE(b->m_bmpNormal.toImage(), LoadSkinBitmap(face).toImage());
                QCOMPARE(b->m_bmpHover.toImage(), LoadSkinBitmap(face + 1).toImage());
                QCOMPARE(b->m_bmpPressed.toImage(), LoadSkinBitmap(face + 2).toImage());
            }
            dlg.EndDialog(IDCANCEL);
        });
    }

    // The list's colours: its background, a flat header, white titles, cell text.
    void listColours() {
        CConnInfoDlg dlg(*m_engine);
        RunModal(dlg, [&] {
            auto* list = qobject_cast<CListCtrlCl*>(dlg.GetDlgItem(IDC_LIST_PEERS));
            // With no torrent the list is empty, so a row is put in by hand.
            list->InsertItem(0, "10.0.0.1:6881");
            const QImage body = Grab(list->viewport());
            // The pixel is taken near the bottom right corner, away from the text of the single
            // row at the top.
            QCOMPARE(body.pixel(body.width() - 2, body.height() - 2), Rgb(16, 48, 48));
            const QImage head = Grab(list->m_ctlHeader);
            // The same colour in the second pixel row and in the last one shows that the header
            // has no raised edge or shading.
            QCOMPARE(head.pixel(50, 1), Rgb(16, 56, 66));
            QCOMPARE(head.pixel(50, head.height() - 1), Rgb(16, 56, 66));
            QCOMPARE(head.pixel(head.width() - 3, head.height() / 2), Rgb(16, 56, 66));  // right of the items
            // Smoothed letters blend into the background, so one pure white pixel anywhere in the
            // first column's title is enough.
            bool bWhite = false;
            for (int x = 1; x < 100; ++x)
                for (int y = 0; y < head.height(); ++y) bWhite |= head.pixel(x, y) == Rgb(255, 255, 255);
            QVERIFY2(bWhite, "the title is white");
            QCOMPARE(list->m_crCellText, QColor(214, 227, 231));
            dlg.EndDialog(IDCANCEL);
        });
    }

    // The main window's Setting and Connection buttons open them this way.
    void openedAsTheMainWindowOpensThem() {
        QWidget owner;
        owner.show();
        int nClosed = 0;
        // DoModal blocks, so the key press is queued beforehand and delivered by the dialog's own
        // loop. One call serves one dialog, hence the call before each DoModal.
        auto escapeWhenShown = [&] {
            QTimer::singleShot(0, [&] {
                QWidget* pModal = QApplication::activeModalWidget();
                QVERIFY(pModal && pModal != &owner);
                QTest::keyClick(pModal, Qt::Key_Escape);
                ++nClosed;
            });
        };
        escapeWhenShown();
        QCOMPARE(CSetDlg(*m_engine, &owner).DoModal(), IDCANCEL);
        escapeWhenShown();
        QCOMPARE(CConnInfoDlg(*m_engine, &owner).DoModal(), IDCANCEL);
        // Both queued presses really found a modal dialog, so neither IDCANCEL came about in
        // another way.
        QCOMPARE(nClosed, 2);
    }

    void closing_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        // The button and Enter count as OK, Escape and closing the window as cancel.
        QTest::newRow("close button") << "button" << IDOK;
        QTest::newRow("enter") << "enter" << IDOK;
        QTest::newRow("escape") << "escape" << IDCANCEL;
        QTest::newRow("window close") << "close" << IDCANCEL;
    }
    void closing() {
        QFETCH(QString, how);
        QFETCH(int, result);
        CConnInfoDlg dlg(*m_engine);
        // If the chosen way does not close the dialog, RunModal fails the test and returns
        // kLeftOpen, -1, instead of hanging.
        const int nResult = RunModal(dlg, [&] {
            if (how == "button") QTest::mouseClick(dlg.GetDlgItem(IDC_BTN_CONN_CLOSE), Qt::LeftButton);
            else if (how == "enter") QTest::keyClick(&dlg, Qt::Key_Return);
            else if (how == "escape") QTest::keyClick(&dlg, Qt::Key_Escape);
            else dlg.close();
        });
        QCOMPARE(nResult, result);
    }
};

QTEST_MAIN(TestConnInfoDlg)
#include "tst_conn_info_dlg.moc"
