// What the web panel accepts of a links page before Qt lays it out: the page's
// text, the shape of its markup, the extent of its layout, its pictures' headers
// and the marking of its links, each against pages made to break them.
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTextDocument>
#include <QtTest>

#include "app/WebPanelImage.h"
#include "app/WebPanelLinks.h"
#include "app/WebPanelPage.h"

namespace {

// Uses Qt's own writers, so that a row can ask for a real file of any size and format without
// stored samples.
QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage Picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(12, 47, 51));
    return image;
}

// Repeating an opening tag without its closing tag nests it: 64 times "<div>" is 64 levels deep.
QString Repeat(const QString& unit, int n) {
    QString s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

}  // namespace

// The functions are called directly, with no panel, server or network. Most limits are pinned by a
// pair of rows, one just inside and one just beyond, so moving a limit means changing both rows.
class WebPanelContentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesThePagesText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("text");
        const QString zh = QStringLiteral("页面");
        QTest::newRow("UTF-8 by header") << zh.toUtf8() << QByteArray("text/html; charset=utf-8") << zh;
        QTest::newRow("GBK by header, quoted, more parameters")
            << QByteArray("\xd2\xb3\xc3\xe6") << QByteArray("text/html; charset=\"GBK\"; q=1") << zh;
        // The header names no charset here, so the one in the page's meta tag decides. The tag
        // itself stays in the text: decoding removes nothing.
        QTest::newRow("GBK by the page") << QByteArray("<meta charset=\"gbk\">\xd2\xb3\xc3\xe6")
                                         << QByteArray("text/html") << "<meta charset=\"gbk\">" + zh;
        // A name nobody knows must not lose the page; it is read as if no charset had been given.
        QTest::newRow("unknown charset: UTF-8") << zh.toUtf8() << QByteArray("text/html; charset=x-none") << zh;
        QTest::newRow("no charset: UTF-8") << zh.toUtf8() << QByteArray() << zh;
    }
    void decodesThePagesText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, text);
        QCOMPARE(DecodePage(bytes, contentType), text);
    }

    void markupWithinBounds_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("within");
        QTest::newRow("the demo page")
            << "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>t</title></head>"
               "<body style=\"margin:0\"><a href=\"/\" style=\"color:#9fd6dc\">官方网站</a> |"
               "<a href=\"/x\" target=\"_blank\">在新窗口打开</a></body></html>"
            << true;
        // No table is closed, so each one lies in the cell of the one before.
        QTest::newRow("tables 3 deep") << Repeat("<table><tr><td>x", 3) << true;
        QTest::newRow("tables 4 deep") << Repeat("<table><tr><td>x", 4) << false;
        // Six tables in all but never more than three open at once: the limit is on depth, not on
        // number.
        QTest::newRow("tables 4 deep, closed between")
            << Repeat("<table><tr><td>x", 3) + "</table></table></table>" + Repeat("<table><tr><td>x", 3) << true;
        // &#97; is the letter a, so this spells table. The check has to see through such
        // spellings, or a page could nest tables without being counted.
        QTest::newRow("tables named by character references") << Repeat("<t&#97;ble><tr><td>", 4) << false;
        QTest::newRow("tables named in quotes") << Repeat("<\"table\"><tr><td>", 4) << false;
        // The cell without a table counts as one level, and the three tables inside it make four.
        QTest::newRow("a stray cell opens a table") << "<td>" + Repeat("<table><tr><td>x", 3) << false;
        // A new cell or row ends the one before it. Were the 300 cells counted as nested, the page
        // would go far beyond 64 levels.
        QTest::newRow("unclosed cells and rows of one table")
            << "<table>" + Repeat("<tr><td>a<td>b<td>c", 100) + "</table>" << true;
        QTest::newRow("elements 64 deep") << Repeat("<div>", 64) << true;
        QTest::newRow("elements 65 deep") << Repeat("<div>", 65) << false;
        QTest::newRow("unknown elements nest") << Repeat("<x-y>", 65) << false;
        QTest::newRow("a space after '<' still opens an element") << Repeat("< b>x", 65) << false;
        // 500 elements that hold nothing, the last of them closed by its own slash; none may add
        // to the depth.
        QTest::newRow("empty elements do not nest") << Repeat("<br><img src=a><hr><meta x=1><p/>", 100) << true;
        // A new paragraph ends the open one, so 200 of them stay at one level. List items behave
        // the same way in the next row.
        QTest::newRow("unclosed paragraphs") << Repeat("<p>x", 200) << true;
        QTest::newRow("unclosed list items") << "<ul>" + Repeat("<li>x", 200) << true;
        // 100 would be too deep as real elements, so this passes only if text in a comment is
        // skipped. The next row asks the same of a quoted attribute value.
        QTest::newRow("tags in a comment") << "<!--" + Repeat("<div>", 100) + "-->" << true;
        QTest::newRow("tags in an attribute") << "<a title=\"" + Repeat("<div>", 100) + "\">x</a>" << true;
        // Each </div> also ends the span and b left open inside it; otherwise 100 rounds would
        // leave 200 elements open.
        QTest::newRow("closing tags close up to their namesake")
            << Repeat("<div><span><b>x</div>", 100) << true;
        // </span> finds no open span and must not end the div in its place, so all 65 remain open.
        QTest::newRow("closing tags without namesake close nothing") << Repeat("<div></span>", 65) << false;
        QTest::newRow("colspan 100") << "<table><tr><td colspan=100>x</table>" << true;
        QTest::newRow("colspan 101") << "<table><tr><td colspan=101>x</table>" << false;
        // 40 digits fit no built-in integer, so the number cannot simply be converted: a
        // conversion that fails and gives 0 must not let the cell through.
        QTest::newRow("rowspan of many digits") << "<table><tr><td rowspan=\"" + QString(40, '9') + "\">x</table>"
                                                << false;
    }
    void markupWithinBounds() {
        QFETCH(QString, html);
        QFETCH(bool, within);
        QCOMPARE(MarkupWithinBounds(html), within);
    }

    void layoutWithinBounds_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QSize>("pictures");  // the size of every picture the page names
        QTest::addColumn<bool>("within");
        // A default QSize is invalid, which stands for a picture whose size is not known. The rows
        // using it have no pictures or give the size in the page.
        const QSize none;
        QTest::newRow("a strip of links") << "<a href=/a>官方网站</a> | <a href=/b>客户端下载</a>" << none << true;
        QTest::newRow("60 KB of text") << Repeat("links ", 10000) << none << true;
        // The same text as the row above, refused only for its font: what counts is the space the
        // text takes up, not its length.
        QTest::newRow("60 KB of text at 100 px") << "<p style=\"font-size:100px\">" + Repeat("links ", 10000)
                                                 << none << false;
        // Five letters that take up about 5 million pixels of height.
        QTest::newRow("margins of a million pixels") << Repeat("<p style=\"margin-top:1000000px\">x</p>", 5)
                                                     << none << false;
        QTest::newRow("lines a hundred thousand pixels high")
            << Repeat("<p style=\"line-height:100000px\">x</p>", 50) << none << false;
        QTest::newRow("table cells padded by a hundred thousand pixels")
            << "<table>" + Repeat("<tr><td style=\"padding:100000px\">x</td></tr>", 50) + "</table>" << none
            << false;
        // One such picture covers 100000 x 100000 = 10 billion pixels, more than a 32-bit integer
        // can hold.
        QTest::newRow("pictures sized by the page") << Repeat("<img src=a.png width=100000 height=100000>", 50)
                                                    << none << false;
        QTest::newRow("a few large pictures") << Repeat("<img src=a.png>", 10) << QSize(4096, 1024) << true;
        // The picture that passes 10 times is refused 1000 times over: each use takes up space,
        // though it would be fetched once.
        QTest::newRow("a large picture many times") << Repeat("<img src=a.png>", 1000) << QSize(4096, 1024) << false;
        // Only the width is given, so the height grows in proportion: 1 x 4096 becomes 4000 pixels
        // wide and 4000 x 4096 = 16384000 high, and three are enough.
        QTest::newRow("a narrow picture stretched in proportion")
            << Repeat("<img src=a.png width=4000>", 3) << QSize(1, 4096) << false;
        QTest::newRow("a table of 10000 cells") << "<table>" + Repeat("<tr>" + Repeat("<td>x", 100), 100) << none
                                                << false;
    }
    void layoutWithinBounds() {
        QFETCH(QString, html);
        QFETCH(QSize, pictures);
        QFETCH(bool, within);
        QTextDocument doc;
        // Set before the page is read, so that the relative a.png can be resolved to the full
        // address checked at the end.
        doc.setBaseUrl(QUrl("http://h.example/"));
        doc.setHtml(html);
        QStringList asked;
        // Answers with the row's size instead of fetching anything, and notes each address asked
        // for.
        QCOMPARE(LayoutWithinBounds(doc, [&](const QUrl& url) {
                     asked << url.toString();
                     return pictures;
                 }),
                 within);
        for (const QString& url : asked) QCOMPARE(url, QStringLiteral("http://h.example/a.png"));
    }

    void readsPicturesByTheirHeader_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("format");  // empty: not a picture the panel shows
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("decoded");
        const QByteArray png = Encoded(Picture(40, 10), "PNG");
        QTest::newRow("PNG") << png << QByteArray("png") << QSize(40, 10) << true;
        QTest::newRow("JPEG") << Encoded(Picture(30, 20), "JPEG") << QByteArray("jpeg") << QSize(30, 20) << true;
        QTest::newRow("GIF") << QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00"
                                           "\x00\x00\x01\x00\x01\x00\x00\x02\x02""D\x01\x00;",
                                           43)
                             << QByteArray("gif") << QSize(1, 1) << true;
        QTest::newRow("BMP") << Encoded(Picture(8, 4), "BMP") << QByteArray("bmp") << QSize(8, 4) << true;
        // Keeps the header and the first 4 bytes after the name IDAT: the size can still be read,
        // but the picture cannot be decoded.
        QTest::newRow("PNG cut after its header") << png.left(png.indexOf("IDAT") + 8) << QByteArray("png")
                                                  << QSize(40, 10) << false;
        // One line of pixels more than 4096 x 1024. The header is still reported in full; it is
        // the decoding that must be refused.
        QTest::newRow("PNG beyond the bound") << Encoded(Picture(4096, 1025), "PNG") << QByteArray("png")
                                              << QSize(4096, 1025) << false;
        // From here on the format comes back empty. The icon, SVG and XPM are real pictures but
        // not of a kind the panel shows, so they are turned away by their first bytes, before any
        // decoder sees them.
        QTest::newRow("icon") << Encoded(Picture(16, 16), "ICO") << QByteArray() << QSize() << false;
        QTest::newRow("SVG") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>")
                             << QByteArray() << QSize() << false;
        QTest::newRow("XPM") << Encoded(Picture(4, 4), "XPM") << QByteArray() << QSize() << false;
        QTest::newRow("not a picture") << QByteArray("<html>") << QByteArray() << QSize() << false;
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QSize() << false;
    }
    void readsPicturesByTheirHeader() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        QFETCH(bool, decoded);
        const ImageHeader header = ReadImageHeader(bytes);
        QCOMPARE(header.format, format);
        if (!format.isEmpty()) QCOMPARE(header.size, size);
        // Called even when the header was not recognised, so DecodeImage() has to return a null
        // image by itself and not rely on the caller to check.
        const QImage image = DecodeImage(bytes, header);
        QCOMPARE(!image.isNull(), decoded);
        if (decoded) QCOMPARE(image.size(), size);
    }

    void picturesFromDataAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("base64") << "data:image/png;base64,aGVsbG8=" << QByteArray("hello");
        QTest::newRow("base64, upper case") << "DATA:image/png;BASE64,aGVsbG8=" << QByteArray("hello");
        // With no media type and no base64 the data is percent-encoded. The length 5 is given
        // because %00 is a real byte of the result, and a plain conversion would stop at it after
        // 3.
        QTest::newRow("percent-encoded") << "data:,a%20b%00c" << QByteArray("a b\0c", 5);
        QTest::newRow("no comma") << "data:image/png;base64" << QByteArray();
        QTest::newRow("not data") << "http://h.example/a.png" << QByteArray();
    }
    void picturesFromDataAddresses() {
        QFETCH(QString, url);
        QFETCH(QByteArray, bytes);
        QCOMPARE(DataUrlBytes(QUrl(url)), bytes);
    }

    // Marking reads the page once: 2 MB of anchors without an end, or of anchors
    // aimed at another window, take well under a second (a search from every
    // anchor to the end of the page would take hours).
    void marksLinksInOnePass_data() {
        QTest::addColumn<QString>("unit");
        QTest::newRow("anchors without an end") << "<a target=_blank ";
        QTest::newRow("anchors aimed at another window") << "<a href=\"/x\" target=_blank>x</a>";
        QTest::newRow("anchors with many attributes") << "<a  target  target= target=\"\" href= href=' ";
    }
    void marksLinksInOnePass() {
        // Whole copies only, so the page ends just below 2 MB: the first unit has 17 characters,
        // which makes 123361 copies and 2097137 characters.
        QFETCH(QString, unit);
        const QString html = Repeat(unit, 2 * 1024 * 1024 / unit.size());
        QElapsedTimer t;
        // Started after the page is built, so only the marking is timed.
        t.start();
        const QString marked = MarkNewWindowLinks(html, QUrl("http://h.example/"));
        // The limit is far above the expected time to allow for slow machines, yet far below what
        // a repeated search to the end of the page would need.
        QVERIFY2(t.elapsed() < 20000, qPrintable(QString::number(t.elapsed())));
        // Marking may lengthen links but must not drop any of the page, even where an anchor never
        // ends.
        QVERIFY(marked.size() >= html.size());
    }
};

QTEST_MAIN(WebPanelContentTest)
#include "tst_web_panel_content.moc"
