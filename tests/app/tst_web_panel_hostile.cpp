// The web panel against hostile links pages, each served by a real nginx on
// loopback: whatever a page holds, the program goes on, its event loop never
// stalls for long, its memory stays bounded, and a page the panel refuses shows
// the failure text like an unreachable one.
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "app/WebPanel.h"
#include "tests/app/LocalWebServer.h"

namespace {

// Bounds for one page, far above what a bounded panel needs (a few ten MB and a
// few hundred ms) and far below what an unbounded one takes (GB and minutes),
// so that a loaded machine still passes.
constexpr qint64 kMaxGrowthKb = 200 * 1024;
constexpr qint64 kMaxStallMs = 2500;

// The longest gap between the ticks of a short repeating timer: how long the
// event loop was kept from running.
class CStallMeter {
public:
    CStallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_nMaxGapMs = qMax(m_nMaxGapMs, m_clock.restart());
        });
        m_clock.start();
        m_timer.start(5);
    }
    qint64 MaxGapMs() const { return qMax(m_nMaxGapMs, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_nMaxGapMs = 0;
};

// A field of /proc/self/status in kB (VmRSS, VmHWM).
qint64 StatusKb(const QByteArray& key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key + ':')) return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Starts a new peak (VmHWM) from the present resident size.
bool ResetPeakMemory() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A one-colour picture of n x n pixels in a small file (a few ten KB at 5600).
QByteArray FlatPng(int n, QImage::Format format = QImage::Format_Indexed8) {
    QImage image(n, n, format);
    image.setColorTable({qRgb(12, 47, 51), qRgb(159, 214, 220)});
    image.fill(0);
    return Png(image);
}

void PutLE16(QByteArray& b, int v) { b.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); }
void PutLE32(QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff));
}

// An icon file whose directory says 16 x 16 around a PNG of another size.
QByteArray LyingIco(const QByteArray& png) {
    QByteArray b;
    PutLE16(b, 0), PutLE16(b, 1), PutLE16(b, 1);                      // icon file, one entry
    b.append(char(16)).append(char(16)).append(char(0)).append(char(0));  // 16 x 16
    PutLE16(b, 1), PutLE16(b, 32), PutLE32(b, quint32(png.size())), PutLE32(b, 22);
    return b + png;
}

// A GIF whose screen is 16 x 16 and whose one frame is n x n (with no pixels).
QByteArray LyingGif(int n) {
    QByteArray b("GIF89a");
    PutLE16(b, 16), PutLE16(b, 16);
    b.append(char(0x80)).append(char(0)).append(char(0));  // a global table of two colours
    b.append("\x0c\x2f\x33\x9f\xd6\xdc", 6);
    b.append(char(0x2c));
    PutLE16(b, 0), PutLE16(b, 0), PutLE16(b, n), PutLE16(b, n);
    b.append(char(0));
    b.append("\x02\x01\x2c\x00\x3b", 5);  // code size 2: clear, end; trailer
    return b;
}

QByteArray Page(const QByteArray& body) {
    return "<html><head><meta charset=\"utf-8\"></head><body>LINKS " + body + "</body></html>";
}
QByteArray Repeat(const QByteArray& unit, int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i) b += unit;
    return b;
}
QByteArray Images(const QString& path, int n, const QByteArray& attributes = {}) {
    QByteArray b;
    for (int i = 0; i < n; ++i) b += "<img src=\"" + path.arg(i).toUtf8() + "\"" + attributes + ">";
    return b;
}

}  // namespace

class WebPanelHostileTest : public QObject {
    Q_OBJECT

    CLocalWebServer m_web;

private Q_SLOTS:
    void initTestCase() {
        const QByteArray big = FlatPng(5600);
        const QByteArray bigMono = FlatPng(5600, QImage::Format_Mono);
        const QByteArray mid = FlatPng(1000);
        const QByteArray budget = FlatPng(2000);
        const QByteArray small = FlatPng(8);
        qInfo("5600 x 5600 PNG: %lld bytes", qint64(big.size()));
        QVERIFY(big.size() < 64 * 1024);
        for (int i = 0; i < 32; ++i) {
            m_web.Put(QStringLiteral("/img/big%1.png").arg(i), big);
            m_web.Put(QStringLiteral("/img/budget%1.png").arg(i), budget);
            m_web.Put(QStringLiteral("/img/mid%1.png").arg(i), mid);
        }
        m_web.Put("/img/small.png", small);
        m_web.Put("/img/cut.png", big.left(big.indexOf("IDAT") + 64));
        m_web.Put("/img/lying.ico", LyingIco(bigMono));
        m_web.Put("/img/lying.gif", LyingGif(5600));
        m_web.Put("/slow/img.png", small + QByteArray(16 * 1024, '\0'));

        m_web.Put("/big32/index.html", Page(Images("/img/big%1.png", 32)));
        m_web.Put("/big4/index.html", Page(Images("/img/big%1.png", 4)));
        m_web.Put("/budget/index.html", Page(Images("/img/budget%1.png", 16)));
        m_web.Put("/mid8/index.html", Page(Images("/img/mid%1.png", 8, " width=10 height=10")));
        const QByteArray link = "<a href=\"http://a.example/download/1234567\" target=_blank>LINK</a> ";
        m_web.Put("/links2m/index.html", Page(Repeat(link, 2 * 1024 * 1024 / link.size())));
        m_web.Put("/links60k/index.html", Page(Repeat(link, 60 * 1024 / link.size())));
        m_web.Put("/unclosed/index.html", Page(Repeat("<a target=_blank ", 60 * 1024 / 17)));
        m_web.Put("/liars/index.html", Page("<img src=\"/img/lying.ico\"><img src=\"/img/lying.gif\">"));
        m_web.Put("/cut/index.html", Page("<img src=\"/img/cut.png\">"));
        m_web.Put("/slow/page.html", Page(Repeat("x ", 30 * 1024)));
        m_web.Put("/slow-img/index.html", Page("<img src=\"/slow/img.png\">"));
        m_web.Put("/data/index.html",
                  Page(Repeat("<img src=\"data:image/png;base64," + bigMono.toBase64() + "\">", 4)));
        m_web.Put("/local/index.html",
                  Page("<img src=\"file:///dev/zero\"><img src=\"/dev/zero\">"
                       "<link rel=\"stylesheet\" href=\"file:///dev/zero\">"
                       "<style>@import url(file:///dev/zero);</style>"));
        m_web.Put("/tables/index.html", Page(Repeat("<table><tr><td>x", 24)));
        m_web.Put("/divs/index.html", Page(Repeat("<div>", 4000)));
        m_web.Put("/margins/index.html", Page(Repeat("<p style=\"margin-top:1000000px\">x</p>", 20)));
        m_web.Put("/stretched/index.html", Page(Images("/img/small.png", 300, " width=100000 height=100000")));
        m_web.Put("/colspan/index.html", Page("<table><tr><td colspan=100000>x</td></tr></table>"));
        QVERIFY(m_web.Start());
    }

    void boundedWhateverThePageHolds_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("refused");  // the failure text; otherwise the page is shown
        QTest::newRow("32 PNGs of 5600 x 5600") << "/big32/" << true;
        QTest::newRow("4 PNGs of 5600 x 5600") << "/big4/" << true;
        QTest::newRow("16 PNGs of 2000 x 2000: over the page's pixels") << "/budget/" << true;
        QTest::newRow("8 PNGs of 1000 x 1000: within the page's pixels") << "/mid8/" << false;
        QTest::newRow("a PNG of 5600 x 5600 cut short") << "/cut/" << true;
        QTest::newRow("an icon and a GIF whose headers say 16 x 16") << "/liars/" << false;
        QTest::newRow("inline data: PNGs of 5600 x 5600") << "/data/" << true;
        QTest::newRow("2 MB of new-window links") << "/links2m/" << true;
        QTest::newRow("60 KB of new-window links") << "/links60k/" << false;
        QTest::newRow("60 KB of unclosed new-window links") << "/unclosed/" << false;
        QTest::newRow("a page sent at 200 bytes a second") << "/slow/page.html" << true;
        QTest::newRow("an image sent at 200 bytes a second") << "/slow-img/" << false;
        QTest::newRow("local files as images and style sheets") << "/local/" << false;
        QTest::newRow("tables nested 24 deep") << "/tables/" << true;
        QTest::newRow("4000 unclosed blocks") << "/divs/" << true;
        QTest::newRow("margins of a million pixels") << "/margins/" << true;
        QTest::newRow("a small image drawn 100000 x 100000, 300 times") << "/stretched/" << true;
        QTest::newRow("a table cell 100000 columns wide") << "/colspan/" << true;
    }
    void boundedWhateverThePageHolds() {
        QFETCH(QString, path);
        QFETCH(bool, refused);
        QWidget host;
        host.resize(400, 40);
        CmyDHtml panel(&host);
        panel.setGeometry(27, 14, 334, 12);
        host.show();
        QSignalSpy navigated(&panel, &CmyDHtml::navigateComplete);
        QTest::qWait(100);

        QVERIFY(ResetPeakMemory());
        const qint64 nBaseKb = StatusKb("VmRSS");
        CStallMeter stalls;
        panel.Navigate(QUrl("http://127.0.0.1:8080" + path));
        auto showsFailure = [&] { return panel.toPlainText() == CmyDHtml::FailureText(); };
        QElapsedTimer waited;
        waited.start();
        while (!(refused ? showsFailure() : !navigated.isEmpty()) && waited.elapsed() < 40000) QTest::qWait(50);
        QTest::qWait(2000);  // images arrive, the page is laid out again
        const qint64 nStallMs = stalls.MaxGapMs();
        const qint64 nGrowthKb = StatusKb("VmHWM") - nBaseKb;
        qInfo("%s: longest stall %lld ms, memory growth %lld MB", QTest::currentDataTag(), nStallMs,
              nGrowthKb / 1024);

        QCOMPARE(showsFailure(), refused);
        if (!refused) QVERIFY(panel.toPlainText().startsWith("LINKS"));
        QVERIFY2(nStallMs <= kMaxStallMs, qPrintable(QString::number(nStallMs)));
        QVERIFY2(nGrowthKb <= kMaxGrowthKb, qPrintable(QString::number(nGrowthKb)));
    }
};

QTEST_MAIN(WebPanelHostileTest)
#include "tst_web_panel_hostile.moc"
