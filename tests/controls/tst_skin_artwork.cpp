// The committed skin bitmaps: sizes, depths, key-colour outlines, and that the
// artwork tool draws exactly them.
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "controls/SkinResources.h"

namespace {

// One row per bitmap drives fileHeaderAndResource and keyPixelCounts, and the row count enters the
// file total in regenerationIsByteIdentical. A bitmap added to the skin folder therefore needs a
// row here. nId is both the file name (131.bmp) and the id passed to LoadSkinImage.
struct SBitmapSpec {
    int nId, w, h, nBpp;
};

// Every bitmap of the skin with its size and bits per pixel.
const SBitmapSpec kBitmaps[] = {
    {131, 700, 492, 24}, {132, 140, 52, 24}, {133, 140, 52, 24}, {134, 140, 52, 24},
    {135, 140, 52, 24},  {136, 140, 52, 24}, {137, 140, 52, 24}, {138, 140, 52, 24},
    {139, 140, 52, 24},  {140, 140, 52, 24}, {141, 140, 52, 24}, {142, 140, 52, 24},
    {143, 140, 52, 24},  {144, 68, 28, 24},  {145, 68, 28, 24},  {146, 68, 28, 24},
    {147, 68, 28, 24},   {148, 68, 28, 24},  {149, 68, 28, 24},  {150, 68, 28, 24},
    {151, 68, 28, 24},   {152, 68, 28, 24},  {153, 20, 17, 24},  {154, 20, 17, 24},
    {155, 20, 17, 24},   {156, 20, 17, 24},  {157, 20, 17, 24},  {158, 20, 17, 24},
    {159, 1, 19, 24},    {170, 319, 166, 32}, {171, 27, 12, 24}, {172, 27, 12, 24},
    {173, 27, 12, 24},   {174, 27, 12, 24},  {175, 27, 12, 24},  {176, 27, 12, 24},
    {180, 579, 426, 32}, {181, 152, 48, 24}, {182, 152, 48, 24}, {183, 152, 48, 24},
};

// Read from the environment at run time. With the variable unset the path becomes plain /res/skin,
// and the tests that read the files from disk depend on it being right.
QString SkinDir() { return qEnvironmentVariable("ZQ3_SOURCE_DIR") + QStringLiteral("/res/skin"); }

// Adds the result of IsSkinKey as 0 or 1 for each pixel. A null image has no rows and gives 0, so
// a zero count alone does not prove that a bitmap loaded.
int CountKey(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += IsSkinKey(img.pixel(x, y));
    return n;
}

// The key pixels of one row as a string of 'K' and '.', for readable failures.
QByteArray KeyRow(const QImage& img, int y, int x0, int x1) {
    // Both ends are included: the result has x1 - x0 + 1 characters, so columns 0 to 699 give 700.
    QByteArray s;
    for (int x = x0; x <= x1; ++x) s.append(IsSkinKey(img.pixel(x, y)) ? 'K' : '.');
    return s;
}

}  // namespace

// The tests look at the bitmaps from two sides: the files under SkinDir() for format and byte
// equality, and LoadSkinImage for the pixels the program gets. fileHeaderAndResource ties the two
// together by size.
class TestSkinArtwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileHeaderAndResource_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("bpp");
        for (const auto& b : kBitmaps) QTest::addRow("%d", b.nId) << b.nId << b.w << b.h << b.nBpp;
    }
    void fileHeaderAndResource() {
        QFETCH(int, id);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, bpp);
        QFile file(SkinDir() + QStringLiteral("/%1.bmp").arg(id));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray bytes = file.readAll();
        // 54 bytes are the 14-byte file header plus the 40-byte info header. This check comes
        // before the fixed-offset reads below, which would otherwise run past the end of a
        // truncated file.
        QVERIFY(bytes.size() > 54);
        QCOMPARE(bytes.left(2), QByteArray("BM"));
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
        QCOMPARE(qFromLittleEndian<quint32>(p + 14), 40u);  // BITMAPINFOHEADER
        QCOMPARE(qFromLittleEndian<qint32>(p + 18), w);
        // The height is read as signed and must be positive, which in a BMP means rows stored
        // bottom-up. A top-down file stores a negative height and fails here.
        QCOMPARE(qFromLittleEndian<qint32>(p + 22), h);
        QCOMPARE(int(qFromLittleEndian<quint16>(p + 28)), bpp);
        QCOMPARE(qFromLittleEndian<quint32>(p + 30), 0u);  // BI_RGB
        // BMP rows are padded to a multiple of four bytes. A 27-pixel row at 24 bits has 81 bytes
        // and takes 84, so a 27 x 12 bitmap must be 54 + 84 * 12 = 1062 bytes long.
        const int nStride = (w * bpp / 8 + 3) & ~3;
        QCOMPARE(bytes.size(), 54 + nStride * h);

        // The program loads it by id from its resources.
        const QImage img = LoadSkinImage(id);
        QVERIFY(!img.isNull());
        QCOMPARE(img.size(), QSize(w, h));
    }

    // Only the three window skins may hold key pixels. One stray key pixel in a button face or in
    // the progress pattern breaks its expected 0. The count says nothing about position; the
    // outline and corner tests below cover that.
    void keyPixelCounts_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("count");
        for (const auto& b : kBitmaps)
            QTest::addRow("%d", b.nId) << b.nId << (b.nId == 131 ? 28112 : (b.nId == 170 || b.nId == 180) ? 378 : 0);
    }
    void keyPixelCounts() {
        QFETCH(int, id);
        QFETCH(int, count);
        QCOMPARE(CountKey(LoadSkinImage(id)), count);
    }

    void mainOutlineBands() {
        const QImage img = LoadSkinImage(131);
        const QByteArray all(700, 'K');
        // Samples of the fully cut bands above the tab and below the frame. Row 21 is the last
        // before the tab starts at 22, and row 488 the first after the frame's last row, 487.
        for (int y : {0, 10, 21, 488, 489, 490, 491}) QCOMPARE(KeyRow(img, y, 0, 699), all);
    }

    void mainOutlineTab() {
        const QImage img = LoadSkinImage(131);
        // Row 22: the tab spans columns 187 to 523.
        QCOMPARE(KeyRow(img, 22, 0, 699), QByteArray(187, 'K') + QByteArray(337, '.') + QByteArray(176, 'K'));
        // 45-degree shoulders: one column wider each side per row, to row 56.
        for (int y = 22; y <= 56; ++y) {
            // Row 22 gives 187 and 523, row 30 gives 179 and 531, and row 56 gives 153 and 557.
            const int nLeft = 187 - (y - 22), nRight = 523 + (y - 22);
            QVERIFY2(IsSkinKey(img.pixel(nLeft - 1, y)) && !IsSkinKey(img.pixel(nLeft, y)), qPrintable(QString::number(y)));
            QVERIFY(!IsSkinKey(img.pixel(nRight, y)));
            // In rows 34 to 54 the next column is the first slit (row 34: edge 535, slit 536),
            // which mainOutlineStripAndSlits checks instead.
            if (y < 34 || y > 54) QVERIFY(IsSkinKey(img.pixel(nRight + 1, y)));
        }
        // Rows 55 and 56 right of the tab are outside (the strip ends at row 54).
        QVERIFY(IsSkinKey(img.pixel(600, 55)));
        QVERIFY(IsSkinKey(img.pixel(600, 56)));
        // Row 33 is the last one above the strip, so the strip's top edge is exact too.
        QVERIFY(IsSkinKey(img.pixel(600, 33)));
    }

    void mainOutlineStripAndSlits() {
        const QImage img = LoadSkinImage(131);
        for (int y = 34; y <= 54; ++y) {
            // The slits and the strip's right edge lean with the tab's shoulder, one column to the
            // right per row. From row 34 to row 54 the first slit runs from 536 to 556, the second
            // from 594 to 614 and the edge from 652 to 672.
            const int k = y - 34;
            const int nRight = 523 + (y - 22);
            QVERIFY(!IsSkinKey(img.pixel(nRight, y)));  // tab
            QVERIFY2(IsSkinKey(img.pixel(536 + k, y)), qPrintable(QString::number(y)));  // first slit
            QVERIFY(!IsSkinKey(img.pixel(537 + k, y)));
            QVERIFY(!IsSkinKey(img.pixel(593 + k, y)));
            QVERIFY(IsSkinKey(img.pixel(594 + k, y)));  // second slit
            QVERIFY(!IsSkinKey(img.pixel(595 + k, y)));
            QVERIFY(!IsSkinKey(img.pixel(652 + k, y)));  // right edge of the strip
            QVERIFY(IsSkinKey(img.pixel(653 + k, y)));
        }
        // The minimise and close buttons sit on solid strip.
        for (const QRect& rc : {QRect(567, 36, 20, 17), QRect(624, 36, 20, 17)})
            for (int y = rc.top(); y <= rc.bottom(); ++y)
                QCOMPARE(KeyRow(img, y, rc.left(), rc.right()), QByteArray(rc.width(), '.'));
        // The minimise button lies between the slits, the close button between the
        // second slit and the strip's edge.
        for (int y = 36; y <= 52; ++y) {
            // Plain arithmetic on the slit formula, without the image. The tight rows are the
            // ends: at row 52 the first slit is at 554, left of 567, and at row 36 the second is
            // at 596, right of 586.
            QVERIFY(536 + (y - 34) < 567 && 586 < 594 + (y - 34));
            // Likewise the second slit reaches 612 at row 52, left of 624, and the strip's edge is
            // at 654 at row 36, right of 643.
            QVERIFY(594 + (y - 34) < 624 && 643 < 652 + (y - 34));
        }
    }

    void mainOutlineCorners_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("left");   // key columns at the left end of the row
        QTest::addColumn<int>("right");  // key columns at the right end
        // The cut shrinks by one column per row at the top (left 75 - row, right 74 - row) and
        // grows again at the bottom (left row - 478, right row - 479). The left end is always one
        // column wider in these rows.
        QTest::newRow("57") << 57 << 18 << 17;
        QTest::newRow("58") << 58 << 17 << 16;
        QTest::newRow("70") << 70 << 5 << 4;
        QTest::newRow("73") << 73 << 2 << 1;
        QTest::newRow("480") << 480 << 2 << 1;
        QTest::newRow("483") << 483 << 5 << 4;
        QTest::newRow("487") << 487 << 9 << 8;
    }
    void mainOutlineCorners() {
        QFETCH(int, row);
        QFETCH(int, left);
        QFETCH(int, right);
        const QImage img = LoadSkinImage(131);
        // Compares the whole row, so a key pixel in the middle fails as well. Row 57 expects 18
        // key, 665 solid and 17 key pixels.
        QCOMPARE(KeyRow(img, row, 0, 699),
                 QByteArray(left, 'K') + QByteArray(700 - left - right, '.') + QByteArray(right, 'K'));
    }

    void mainSkinDarkUnderTexts_data() {
        QTest::addColumn<QRect>("rc");
        QTest::newRow("tip") << QRect(42, 324, 470, 18);
        QTest::newRow("status") << QRect(42, 356, 132, 18);
        QTest::newRow("web panel") << QRect(27, 459, 334, 12);
    }
    void mainSkinDarkUnderTexts() {
        // White text is drawn over these areas: they stay dark and inside the window.
        QFETCH(QRect, rc);
        const QImage img = LoadSkinImage(131);
        for (int y = rc.top(); y <= rc.bottom(); ++y)
            for (int x = rc.left(); x <= rc.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // QColor's lightness runs from 0 to 255. The first pixel that is key-coloured or
                // reaches 60 ends the test and is named in the message.
                QVERIFY2(!IsSkinKey(img.pixel(x, y)) && c.lightness() < 60,
                         qPrintable(QStringLiteral("%1,%2 lightness %3").arg(x).arg(y).arg(c.lightness())));
            }
    }

    void dialogCorners_data() {
        QTest::addColumn<int>("id");
        QTest::newRow("settings") << 170;
        QTest::newRow("connection") << 180;
    }
    void dialogCorners() {
        QFETCH(int, id);
        const QImage img = LoadSkinImage(id);
        const int w = img.width(), h = img.height();
        // The first and last rows must match, so the top and bottom corners mirror each other. The
        // left cut is two columns wider than the right: 14 and 12 here, 9 and 7 five rows further
        // in.
        for (int y : {0, h - 1}) {
            QCOMPARE(KeyRow(img, y, 0, 15), QByteArray(14, 'K') + "..");
            QCOMPARE(KeyRow(img, y, w - 14, w - 1), ".." + QByteArray(12, 'K'));
        }
        for (int y : {5, h - 6}) {
            QCOMPARE(KeyRow(img, y, 0, 10), QByteArray(9, 'K') + "..");
            QCOMPARE(KeyRow(img, y, w - 9, w - 1), ".." + QByteArray(7, 'K'));
        }
        // No key colour away from the corners.
        for (int y = 20; y < h - 20; ++y) QCOMPARE(KeyRow(img, y, 0, w - 1), QByteArray(w, '.'));
    }

    void progressPattern() {
        const QImage img = LoadSkinImage(159);
        // The mask drops the alpha byte, so only the colour is compared.
        QCOMPARE(img.pixel(0, 0) & 0xFFFFFF, qRgb(57, 165, 175) & 0xFFFFFF);
        QCOMPARE(img.pixel(0, 18) & 0xFFFFFF, qRgb(4, 71, 79) & 0xFFFFFF);
        for (int y = 1; y < 19; ++y) {  // darker row by row
            // Green must fall strictly, while red may repeat from one row to the next. Blue is
            // checked only at the two ends.
            QVERIFY(qGreen(img.pixel(0, y)) < qGreen(img.pixel(0, y - 1)));
            QVERIFY(qRed(img.pixel(0, y)) <= qRed(img.pixel(0, y - 1)));
        }
    }

    void icon() {
        const QImage img(QStringLiteral(":/icon/128"));
        // The 128 belongs to the resource name; the picture itself is 64 x 64.
        QCOMPARE(img.size(), QSize(64, 64));
        QVERIFY(img.hasAlphaChannel());
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);  // rounded tile: transparent corners
        QCOMPARE(qAlpha(img.pixel(32, 32)), 255);
        QVERIFY(!QIcon(QStringLiteral(":/icon/128")).isNull());
    }

    void regenerationIsByteIdentical() {
        const QString tool = qEnvironmentVariable("ZQ3_ARTWORK_TOOL");
        // An unset variable gives an empty path, which does not exist, so the test fails with this
        // message instead of being skipped.
        QVERIFY2(QFile::exists(tool), "ZQ3_ARTWORK_TOOL names the built artwork tool");
        QTemporaryDir out;
        QVERIFY(out.isValid());
        QProcess proc;
        proc.start(tool, {out.path()});
        // Also returns false when the tool could not be started, or is still running after 60
        // seconds.
        QVERIFY(proc.waitForFinished(60000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QVERIFY2(proc.exitCode() == 0, proc.readAllStandardError().constData());

        // Both listings are sorted by name, so a missing or extra file on either side fails here
        // before any contents are compared.
        const QStringList made = QDir(out.path()).entryList(QDir::Files, QDir::Name);
        const QStringList committed = QDir(SkinDir()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(made, committed);
        // 40 table rows and the icon make 41 files.
        QCOMPARE(made.size(), int(std::size(kBitmaps)) + 1);  // the bitmaps and the icon
        for (const QString& name : made) {
            QFile a(out.filePath(name)), b(SkinDir() + QLatin1Char('/') + name);
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            QVERIFY2(a.readAll() == b.readAll(), qPrintable(name + QStringLiteral(" differs")));
        }
    }
};

QTEST_MAIN(TestSkinArtwork)
#include "tst_skin_artwork.moc"
