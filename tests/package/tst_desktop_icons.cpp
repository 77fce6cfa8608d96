// The desktop's icon set: drawn by the artwork tool at each size (what is
// committed is what it draws, to a step of rounding), each on its own pixel
// grid, the scalable icon the same picture, and the window's own icon the same
// drawing as the 64 px one.
#include <QDirIterator>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString IconDir() { return qEnvironmentVariable("ZQ3_SOURCE_DIR") + QStringLiteral("/res/desktop/icons"); }

QString SizedIcon(int nSize) {
    return IconDir() + QStringLiteral("/%1x%1/apps/ZQ3Downloader.png").arg(nSize);
}

QStringList FilesUnder(const QString& strDir) {
    QStringList files;
    QDirIterator it(strDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(strDir).relativeFilePath(it.next());
    files.sort();
    return files;
}

const QRgb kTrayWhite = qRgba(236, 248, 248, 255);

struct PixelDifference {
    int nMax = 0;   // the largest difference of one channel
    int nOver = 0;  // pixels with a channel off by more than the bound
};

// Two pictures of one size, channel by channel.
PixelDifference Compare(const QImage& one, const QImage& other, int nBound) {
    const QImage a = one.convertToFormat(QImage::Format_ARGB32);
    const QImage b = other.convertToFormat(QImage::Format_ARGB32);
    PixelDifference diff;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
            const int d = qMax(qMax(qAbs(qRed(pa) - qRed(pb)), qAbs(qGreen(pa) - qGreen(pb))),
                               qMax(qAbs(qBlue(pa) - qBlue(pb)), qAbs(qAlpha(pa) - qAlpha(pb))));
            diff.nMax = qMax(diff.nMax, d);
            if (d > nBound) ++diff.nOver;
        }
    return diff;
}

}  // namespace

class DesktopIconsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void committedIsWhatTheToolDraws() {
        const QString tool = qEnvironmentVariable("ZQ3_ARTWORK_TOOL");
        QVERIFY2(QFile::exists(tool), "ZQ3_ARTWORK_TOOL names the built artwork tool");
        QTemporaryDir out;
        QProcess proc;
        proc.start(tool, {QStringLiteral("--icons"), out.path()});
        QVERIFY(proc.waitForFinished(60000));
        QVERIFY2(proc.exitCode() == 0, proc.readAllStandardError().constData());
        const QStringList made = FilesUnder(out.path());
        QCOMPARE(made, FilesUnder(IconDir()));
        QCOMPARE(made, (QStringList{"128x128/apps/ZQ3Downloader.png", "16x16/apps/ZQ3Downloader.png",
                                    "24x24/apps/ZQ3Downloader.png", "256x256/apps/ZQ3Downloader.png",
                                    "32x32/apps/ZQ3Downloader.png", "48x48/apps/ZQ3Downloader.png",
                                    "64x64/apps/ZQ3Downloader.png", "scalable/apps/ZQ3Downloader.svg"}));
        // The drawings: the raster engine's code paths for one processor and
        // another round some edge pixels apart by one step.
        for (const QString& name : made) {
            const QString committed = IconDir() + QLatin1Char('/') + name;
            if (name.endsWith(QLatin1String(".svg"))) {
                QFile a(out.filePath(name)), b(committed);
                QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
                QVERIFY2(a.readAll() == b.readAll(), qPrintable(name + QStringLiteral(" differs")));
                continue;
            }
            const QImage drawn(out.filePath(name)), kept(committed);
            QCOMPARE(drawn.size(), kept.size());
            const PixelDifference diff = Compare(drawn, kept, 0);
            QVERIFY2(diff.nMax <= 1, qPrintable(QStringLiteral("%1: %2 pixels differ, by up to %3")
                                                    .arg(name).arg(diff.nOver).arg(diff.nMax)));
        }
    }

    void eachSizeOnItsGrid_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("trayWidth");  // the tray's stroke, whole pixels
        for (auto [nSize, nTray] : {std::pair{16, 1}, {24, 1}, {32, 2}, {48, 2}, {64, 3}, {128, 6}, {256, 12}})
            QTest::addRow("%d", nSize) << nSize << nTray;
    }
    void eachSizeOnItsGrid() {
        QFETCH(int, size);
        QFETCH(int, trayWidth);
        const QImage img = QImage(SizedIcon(size)).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(img.size(), QSize(size, size));
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);  // rounded corners
        QCOMPARE(qAlpha(img.pixel(size - 1, size - 1)), 0);
        QCOMPARE(qAlpha(img.pixel(size / 2, size / 2)), 255);
        // The tray's bottom bar, down the middle column: exactly trayWidth rows of
        // pure tray white in one run. A picture scaled from another size would
        // smear it over more rows with none pure.
        QList<int> rows;
        for (int y = 0; y < size; ++y)
            if (img.pixel(size / 2, y) == kTrayWhite) rows << y;
        QCOMPARE(rows.size(), trayWidth);
        QCOMPARE(rows.last() - rows.first() + 1, trayWidth);
        QVERIFY(rows.first() > size / 2);
        // The gold frame is solid on the middle of each side.
        const QRgb top = img.pixel(size / 2, size <= 24 ? 0 : int(size / 32.0));
        QCOMPARE(qAlpha(top), 255);
        QVERIFY(qRed(top) > 200 && qGreen(top) > 150 && qBlue(top) < 140);
    }

    // Rendered at 64 pixels, where its drawing and the fixed-size one share the
    // same grid, the scalable icon is the 64 px icon; the renderers differ only
    // in how they smooth edges and step gradients.
    void scalableIsTheSamePicture() {
        QSvgRenderer svg(IconDir() + QStringLiteral("/scalable/apps/ZQ3Downloader.svg"));
        QVERIFY(svg.isValid());
        QCOMPARE(svg.viewBox(), QRect(0, 0, 64, 64));
        const QImage png = QImage(SizedIcon(64)).convertToFormat(QImage::Format_ARGB32);
        QImage drawn(64, 64, QImage::Format_ARGB32);
        drawn.fill(Qt::transparent);
        QPainter p(&drawn);
        svg.render(&p);
        p.end();
        const PixelDifference diff = Compare(drawn, png, 8);
        qInfo("scalable vs 64 px: %d pixels differ by more than 8, at most by %d", diff.nOver, diff.nMax);
        QVERIFY(diff.nOver <= 64 * 64 / 100);
    }

    void windowIconIsThe64PixelIcon() {
        const QImage window = QImage(QStringLiteral(":/icon/128")).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(window, QImage(SizedIcon(64)).convertToFormat(QImage::Format_ARGB32));
    }
};

QTEST_MAIN(DesktopIconsTest)
#include "tst_desktop_icons.moc"
