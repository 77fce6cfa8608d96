// The owner-drawn list and its shaded header, read back from their pixels.
#include <QStandardItemModel>
#include <QtTest>

#include "dialogs/HeaderCtrlCl.h"
#include "dialogs/ListCtrlCl.h"
#include "dialogs/ListFont.h"
#include "tests/dialogs/DialogTest.h"

namespace {

// A header of three items (80, 120 and 60 pixels) over a 400 x nHeight area.
struct HeaderFixture {
    // Declared before the header so that it outlives it: members are destroyed in reverse order,
    // and the header keeps using the model until then. It has no rows, as the header needs just
    // the three columns.
    QStandardItemModel model{0, 3};
    CHeaderCtrlCl header;
    explicit HeaderFixture(int nHeight, QStringList titles = {"", "", ""}) {
        header.setModel(&model);
        // The last item must keep its 60 pixels, so that x = 260 to 399 is the area right of the
        // items, which the shading tests read too.
        header.setStretchLastSection(false);
        header.resizeSection(0, 80);
        header.resizeSection(1, 120);
        header.resizeSection(2, 60);
        header.m_saTitles = titles;
        // One alignment character per column, in column order: '0' is left, '1' centre and '2'
        // right. The string runs parallel to m_saTitles.
        header.m_strAlign = "000";
        header.resize(400, nHeight);
    }
    // Columns left unpainted: the first column of each item and of the area right of them.
    static bool IsDivider(int x) { return x == 0 || x == 80 || x == 200 || x == 260; }
};

// The smallest rectangle holding every pixel of img (within rc) that is not bg.
QRect InkBox(const QImage& img, QRect rc, QRgb bg) {
    // Starts as a null rectangle, which the union below treats as nothing. With no differing pixel
    // it stays null, so callers can test isEmpty() before they trust its edges.
    QRect box;
    for (int y = rc.top(); y <= rc.bottom(); ++y)
        for (int x = rc.left(); x <= rc.right(); ++x)
            if (img.pixel(x, y) != bg) box |= QRect(x, y, 1, 1);
    return box;
}

// A list of three 101-pixel columns and two rows, shown.
struct ListFixture {
    CListCtrlCl list;
    // Columns come first, because SetItemText refuses a column that does not exist yet. The tests
    // that read pixels call show() themselves, after any further setup.
    ListFixture() {
        list.AddColumn(0, "IP");
        list.AddColumn(1, "上传速率");
        list.AddColumn(2, "客户端");
        list.SetBkColor(QColor(16, 48, 48));
        list.m_crCellText = QColor(214, 227, 231);
        // Three columns take 303 of the 400 pixels, which leaves bare background at the right for
        // the test that looks beside the last column.
        list.resize(400, 200);
        for (int i = 0; i < 2; ++i) {
            list.InsertItem(i, "1.2");
            list.SetItemText(i, 1, "3");
            list.SetItemText(i, 2, "x");
        }
    }
    // The rectangle is in viewport coordinates, so it fits an image grabbed from list.viewport(),
    // not one of the whole list. The list must be laid out before it is asked for.
    QRect CellRect(int nRow, int nCol) {
        return list.visualRect(list.model()->index(nRow, nCol));
    }
};

}  // namespace

// QtTest runs the private slots in order of declaration, and runs a slot once per row when a slot
// of the same name with _data exists. The tests build their own widgets and share no state, so
// they can be reordered or run singly.
class TestListCtrl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Checks the default top colour and step. Each pixel row is 8 darker per channel than the one
    // above, and a channel stops at 0: 18, 13, 11 becomes 10, 5, 3, then 2, 0, 0 where -3 and -5
    // are held at 0, and black from the fourth row on.
    void headerShadesDownToBlack() {
        HeaderFixture f(20);
        const QImage img = Grab(&f.header);
        const QList<QRgb> expected = {Rgb(18, 13, 11), Rgb(10, 5, 3), Rgb(2, 0, 0)};
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 400; ++x) {
                // These columns belong to the dividers, which the loop after this one checks for
                // not being black.
                if (HeaderFixture::IsDivider(x)) continue;
                const QRgb want = y < expected.size() ? expected[y] : Rgb(0, 0, 0);
                if (img.pixel(x, y) != want)
                    QFAIL(qPrintable(QString("pixel %1,%2 is %3").arg(x).arg(y).arg(img.pixel(x, y), 0, 16)));
            }
        // The dividers are left out of the shading.
        for (int x : {80, 200, 260}) QVERIFY(img.pixel(x, 5) != Rgb(0, 0, 0));
    }

    // With a step of 0 the top colour is never darkened, so all 24 rows must show the three values
    // set here. The alignment tests rely on this to get a plain background to find glyphs on.
    void headerWithStepZeroIsOneFlatColour() {
        HeaderFixture f(24);
        f.header.m_nTopRed = 16;
        f.header.m_nTopGreen = 56;
        f.header.m_nTopBlue = 66;
        f.header.m_nShadeStep = 0;
        const QImage img = Grab(&f.header);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 400; ++x)
                if (!HeaderFixture::IsDivider(x) && img.pixel(x, y) != Rgb(16, 56, 66))
                    QFAIL(qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
    }

    // Left titles start 3 pixels in, right ones end 3 pixels before the item's
    // edge, centred ones sit in the middle; all are centred vertically.
    void titleAlignment_data() {
        QTest::addColumn<QString>("align");
        // Used by the rows that end up centred: an item 80 pixels wide has its middle at 40. A
        // character other than '0' and '2', such as 'x', centres as well.
        QTest::addColumn<int>("expectedCentreX");  // -1: checked by the edges
        QTest::newRow("left") << "0" << -1;
        QTest::newRow("centre") << "1" << 40;
        QTest::newRow("right") << "2" << -1;
        QTest::newRow("other") << "x" << 40;
    }
    void titleAlignment() {
        QFETCH(QString, align);
        QFETCH(int, expectedCentreX);
        HeaderFixture f(30, {"W", "", ""});
        f.header.m_nShadeStep = 0;
        f.header.m_crTitle = QColor(255, 255, 255);
        // Replaces just the first column's character; the other two titles are empty and draw
        // nothing.
        f.header.m_strAlign = align + "00";
        // The default top colour, which fills the whole header now that the step is 0.
        const QRgb flat = Rgb(18, 13, 11);
        const QImage img = Grab(&f.header);
        // Spans x = 1 to 79, the first item without its divider at x = 0. Including that column
        // would make the divider count as ink and fix the left edge at 0.
        const QRect ink = InkBox(img, QRect(1, 0, 79, 30), flat);
        QVERIFY(!ink.isEmpty());
        // The glyph may begin a little inside its text box, so a few pixels are allowed. On the
        // left that gives 3 to 5; on the right the item ends at 79, so the margin of 3 puts the
        // last ink at 76 or up to 3 pixels before it.
        if (align == "0") QVERIFY2(ink.left() >= 3 && ink.left() <= 5, qPrintable(QString::number(ink.left())));
        else if (align == "2") QVERIFY2(ink.right() <= 76 && ink.right() >= 73, qPrintable(QString::number(ink.right())));
        else QVERIFY2(qAbs(ink.center().x() - expectedCentreX) <= 2, qPrintable(QString::number(ink.center().x())));
        // Vertically, the glyph lies in the text line centred in the item.
        const int nTextHeight = QFontMetrics(CreateListFont(12, 0)).height();
        const int nTop = (30 - nTextHeight) / 2;
        QVERIFY2(ink.top() >= nTop && ink.bottom() < nTop + nTextHeight,
                 qPrintable(QString("%1..%2 in %3+%4").arg(ink.top()).arg(ink.bottom()).arg(nTop).arg(nTextHeight)));
    }

    // No no-prefix treatment: '&' is not drawn, the letter after it is underlined.
    void ampersandMarksAMnemonic() {
        // The two headers differ in the '&' alone, so the difference between their ink boxes comes
        // from how it is treated.
        HeaderFixture plain(30, {"W", "", ""});
        HeaderFixture marked(30, {"&W", "", ""});
        for (HeaderFixture* f : {&plain, &marked}) {
            f->header.m_nShadeStep = 0;
            f->header.m_crTitle = QColor(255, 255, 255);
        }
        const QRgb flat = Rgb(18, 13, 11);
        const QRect a = InkBox(Grab(&plain.header), QRect(1, 0, 79, 30), flat);
        const QRect b = InkBox(Grab(&marked.header), QRect(1, 0, 79, 30), flat);
        // A drawn '&' would push the W to the right or put ink before it, and either would show in
        // this edge.
        QCOMPARE(b.left(), a.left());    // no '&' before the W
        QCOMPARE(b.top(), a.top());
        QVERIFY(b.bottom() > a.bottom());  // the underline
    }

    void heightFactorScalesTheHeader() {
        CListCtrlCl normal;
        normal.AddColumn(0, "IP");
        normal.resize(300, 200);
        normal.show();
        // The header gets its final height when the list is laid out, so it is measured after the
        // window is up.
        QVERIFY(QTest::qWaitForWindowExposed(&normal));
        const int nBase = normal.m_ctlHeader->height();
        QVERIFY(nBase > 0);

        CListCtrlCl tall;
        // Set before the list is shown, so that the first layout already uses it.
        tall.m_ctlHeader->m_fHeightFactor = 1.5f;
        tall.AddColumn(0, "IP");
        tall.resize(300, 200);
        tall.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tall));
        // The product is cut to a whole number, not rounded: a base of 25 would give 37, from
        // 37.5.
        QCOMPARE(tall.m_ctlHeader->height(), int(nBase * 1.5f));
        // The viewport must move down with the header, or the taller header would cover the first
        // row. Equality also means that nothing else, such as a frame, takes space above the rows.
        QCOMPARE(tall.viewport()->geometry().top(), int(nBase * 1.5f));  // rows start below it
    }

    // AddColumn has to keep three things in step: the header's title list, its alignment string
    // and the tree's own header item. A column missing from one of them would shift the titles or
    // alignments of the columns after it.
    void addColumnAppendsTitleAndLeftAlignment() {
        CListCtrlCl list;
        QCOMPARE(list.AddColumn(0, "IP"), 0);
        QCOMPARE(list.AddColumn(1, "客户端"), 1);
        QCOMPARE(list.columnCount(), 2);
        QCOMPARE(list.m_ctlHeader->m_saTitles, (QStringList{"IP", "客户端"}));
        QCOMPARE(list.m_ctlHeader->m_strAlign, QString("00"));
        QCOMPARE(list.headerItem()->text(1), QString("客户端"));
        // The width a column gets when none is given; the selection test counts on it for where
        // the columns lie.
        QCOMPARE(list.columnWidth(0), 101);
        QCOMPARE(list.columnWidth(1), 101);
    }

    void selectedRowShowsHighlightBehindEveryCell() {
        ListFixture f;
        f.list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.list));
        // Making the row current also selects it, which the next line confirms before any pixel is
        // read.
        f.list.setCurrentItem(f.list.topLevelItem(1));
        QVERIFY(f.list.topLevelItem(1)->isSelected());
        const QRgb highlight = f.list.palette().color(QPalette::Active, QPalette::Highlight).rgb();
        // If the highlight equalled the list background, the pixel checks below could not tell a
        // selected row from another.
        QVERIFY(highlight != Rgb(16, 48, 48));
        const QImage img = Grab(f.list.viewport());
        for (int col = 0; col < 3; ++col) {
            const QRect sel = f.CellRect(1, col);
            const QRect other = f.CellRect(0, col);
            // The right half of each cell holds no text of these short values.
            for (int y = sel.top(); y <= sel.bottom(); ++y)
                for (int x = sel.center().x(); x <= sel.right(); ++x)
                    if (img.pixel(x, y) != highlight) QFAIL(qPrintable(QString("selected %1,%2").arg(x).arg(y)));
            for (int y = other.top(); y <= other.bottom(); ++y)
                for (int x = other.center().x(); x <= other.right(); ++x)
                    if (img.pixel(x, y) != Rgb(16, 48, 48)) QFAIL(qPrintable(QString("other %1,%2").arg(x).arg(y)));
            // The corner is checked as well, since the loop above covers the right half and would
            // miss a highlight that starts after the text.
            QCOMPARE(img.pixel(sel.left(), sel.top()), highlight);
        }
        // Beside the last column the list's own background stays.
        const QRect last = f.CellRect(1, 2);
        // The columns end at x = 302, so this reads x = 307, still inside the list. It fails if
        // the highlight runs on to the right edge.
        QCOMPARE(img.pixel(last.right() + 5, last.center().y()), Rgb(16, 48, 48));
    }

    // Right-aligned, a cell shows the end of what it draws: the 600-character
    // text draws exactly as its first 511 characters, and a last character that
    // differs would show.
    void longCellTextIsCutAt511() {
        // 511 narrow letters and then 89 wide ones, 600 in all. Drawn without the cut, the visible
        // end would be W's instead of i's.
        const QString text = QString(CListCtrlCl::kMaxCellText, QLatin1Char('i')) + QString(89, QLatin1Char('W'));
        CListCtrlCl list;
        list.AddColumn(0, "IP");
        // Overwrites the "0" that AddColumn has just appended, so it must come after that call.
        list.m_ctlHeader->m_strAlign = "2";
        list.SetBkColor(Qt::white);
        list.resize(300, 200);
        // The whole text, its first 511 characters, and a text of the same length whose last
        // character differs.
        const QStringList rows = {text, text.left(511), text.left(510) + QLatin1Char('W')};
        for (int i = 0; i < rows.size(); ++i) list.InsertItem(i, rows[i]);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QImage img = Grab(list.viewport());
        // Copies one cell out of the image, so that two rows can be compared without regard to
        // their position.
        auto cell = [&](int row) {
            const QRect rc = list.visualRect(list.model()->index(row, 0));
            return img.copy(rc);
        };
        QCOMPARE(cell(0), cell(1));
        // Proves that the end of the text is in view. Without it the comparison above would also
        // pass if the cells showed nothing but their beginning.
        QVERIFY(cell(1) != cell(2));
        QCOMPARE(list.GetItemText(0, 0), text);  // the item keeps all of it
    }

    void rowHeight_data() {
        QTest::addColumn<int>("itemHeight");
        QTest::addColumn<bool>("keepsDefault");
        QTest::newRow("zero") << 0 << true;
        QTest::newRow("negative") << -4 << true;
        QTest::newRow("set") << 31 << false;
    }
    void rowHeight() {
        QFETCH(int, itemHeight);
        QFETCH(bool, keepsDefault);
        // The view's own row height: the same list with plain cells.
        QTreeWidget plain;
        // The plain tree gets the settings that bear on row height, so that its row is a fair
        // measure of the default under the current style and font.
        plain.setRootIsDecorated(false);
        plain.setUniformRowHeights(true);
        plain.setColumnCount(1);
        plain.addTopLevelItem(new QTreeWidgetItem(QStringList{"1.2"}));
        plain.resize(300, 200);
        plain.show();

        CListCtrlCl list;
        // A value of 0 or less leaves the default height; a positive one is taken as it is, so 31
        // gives rows of exactly 31 pixels.
        list.m_nItemHeight = itemHeight;
        list.AddColumn(0, "IP");
        list.InsertItem(0, "1.2");
        list.InsertItem(1, "1.3");
        list.resize(300, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const int nDefault = plain.visualItemRect(plain.topLevelItem(0)).height();
        const int nRow = list.visualItemRect(list.topLevelItem(0)).height();
        QCOMPARE(nRow, keepsDefault ? nDefault : itemHeight);
        // The second row starts where the first ends, which shows that the height is used for
        // placing the rows and not just for the first one.
        QCOMPARE(list.visualItemRect(list.topLevelItem(1)).top(), nRow);
    }

    void itemTextsAndDeleteAll() {
        ListFixture f;
        QCOMPARE(f.list.GetItemCount(), 2);
        // Inserting at 0 moves the existing rows down by one, so the former first row is read back
        // at index 1.
        QCOMPARE(f.list.InsertItem(0, "first"), 0);
        QCOMPARE(f.list.GetItemText(0, 0), QString("first"));
        QCOMPARE(f.list.GetItemText(1, 0), QString("1.2"));
        // Valid columns are 0 to 2 and valid rows 0 to 2 here. An index beyond them returns FALSE
        // and adds neither a row nor a column.
        QCOMPARE(f.list.SetItemText(0, 3, "no such column"), FALSE);
        QCOMPARE(f.list.SetItemText(7, 1, "no such row"), FALSE);
        QCOMPARE(f.list.DeleteAllItems(), TRUE);
        QCOMPARE(f.list.GetItemCount(), 0);
        // Deleting the items leaves the columns in place, so the list can be filled again without
        // new AddColumn calls.
        QCOMPARE(f.list.columnCount(), 3);
    }
};

QTEST_MAIN(TestListCtrl)
#include "tst_list_ctrl.moc"
