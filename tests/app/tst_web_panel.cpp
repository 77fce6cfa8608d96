// The web panel against a real nginx on loopback: the page is fetched and shown,
// links are followed in place or handed to the desktop (web addresses only), and
// from the first completed navigation the mouse is filtered.
#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QScrollBar>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>

#include "app/DownloaderDlg.h"
#include "app/WebPanel.h"
#include "app/WebPanelLinks.h"
#include "engine/DownloadEngine.h"
#include "platform/Shell.h"
#include "tests/app/LocalWebServer.h"

namespace {

// Counts the events that get past the panel's own filter (installed before it,
// so called after it).
class CEventSpy : public QObject {
public:
    // A list rather than a set, so a test can count repeats of a type as well as check that
    // nothing came through.
    QList<QEvent::Type> seen;

protected:
    // Returns false for every event, so the spy itself stops nothing on its way to the viewport;
    // what is missing from the list was held back by a filter that ran earlier.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::ContextMenu: seen << e->type(); break;
            // Paint, enter and similar events arrive unasked and would spoil the check that the
            // list is empty.
            default: break;
        }
        return false;
    }
};

// The centre of the link whose text is `text`, in viewport coordinates.
QPoint LinkCentre(CmyDHtml& panel, const QString& text) {
    QTextDocument* doc = panel.document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // A fragment is a run of text in one character format, so a link's words come as a
            // piece of their own. The first link containing the text wins; the link texts of the
            // test page do not contain one another.
            if (!f.charFormat().isAnchor() || !f.text().contains(text)) continue;
            QTextCursor c(doc);
            // The caret goes to the middle of the run, not to its start, so that the point lies
            // well inside the link: for BLANK, 5 characters long, it stands 2 characters in.
            // cursorRect() gives the height of the line there, hence the vertical centre too.
            c.setPosition(f.position() + f.length() / 2);
            return panel.cursorRect(c).center();
        }
    return QPoint(-1, -1);
}

// Press and release fall on the same point with no move between them, so that they make a click
// and not a drag.
void Click(QWidget* w, QPoint at) {
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

// The same size gives the same bytes on every call. showsThePagesPictures relies on this when it
// builds the picture's data address a second time to look it up.
QByteArray Png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Each link is one case, found by its text. The file addresses come once with a target and once
// without, because a link aimed at another window and one followed in place are handled
// differently, and neither may get through.
const QByteArray kLinksPage =
    "<html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
    "<a href=\"/next.html\">NEXT</a> "
    "<a href=\"http://127.0.0.1:8080/elsewhere.html\" target=\"_blank\">BLANK</a> "
    "<a href=\"file:///etc/passwd\" target=\"_blank\">LOCALFILE</a> "
    "<a href=\"file:///etc/hostname\">INPLACEFILE</a> "
    "<a href=\"javascript:alert(1)\">SCRIPT</a>"
    "</body></html>";

}  // namespace

// The tests share one server and one list of opened addresses. Request counts are compared
// exactly, so a new test that fetches an address counted elsewhere can upset that other test; give
// it a page of its own.
class WebPanelTest : public QObject {
    Q_OBJECT

    CLocalWebServer m_web;
    QStringList m_opened;

private Q_SLOTS:
    void initTestCase() {
        // Stored as index.html but asked for as /download_links/, and it is under the folder's
        // address that the request is counted.
        m_web.Put("/download_links/index.html", kLinksPage);
        m_web.Put("/next.html", "<html><body>SECOND PAGE</body></html>");
        m_web.Put("/empty.html", "<html><body></body></html>");
        m_web.Put("/img/a.png", Png(40, 10));
        m_web.Put("/img/bg.png", Png(6, 4));
        // The length is given because the data holds zero bytes: a plain conversion from the
        // literal would stop after 7 bytes. The literal is split before the D because D is a hex
        // digit and would otherwise be read as part of the escape before it.
        m_web.Put("/img/b.gif", QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00"
                                           "\x00\x00\x01\x00\x01\x00\x00\x02\x02""D\x01\x00;",
                                           43));
        // One page with the different ways to name a picture: as a background, by a rooted address
        // with and without quotes, relative to the page, and with the bytes in the address itself.
        // a.png stands there twice, so that its request count shows whether the two uses share one
        // fetch.
        m_web.Put("/pictures.html", "<html><body background=\"/img/bg.png\">LINKS<img src=\"/img/a.png\">"
                                    "<img src=/img/a.png><img src=\"img/b.gif\"><img src=\"data:image/png;base64," +
                                        Png(30, 12).toBase64() + "\"></body></html>");
        // The "loading" row of sitsOnTheSkin needs this page to be still incomplete one second
        // after it was asked for.
        m_web.Put("/slow/page.html", "<html><body>" + QByteArray(8192, 'x') + "</body></html>");
        QVERIFY(m_web.Start());
        // Stands in for the desktop: the address is recorded, nothing is launched, and success is
        // reported before the hook returns. It captures this object, so it must not be called
        // after the object is gone.
        SetShellOpenHook([this](const QString& path, std::function<void(bool)> done) {
            m_opened << path;
            done(true);
        });
    }
    // Runs before each test function and each data row, so the exact comparisons of m_opened see
    // only that test's openings.
    void init() { m_opened.clear(); }

    void showsThePageAndFiltersFromTheFirstNavigation() {
        QWidget host;
        host.resize(400, 100);
        CmyDHtml panel(&host);
        panel.setGeometry(0, 0, 334, 40);
        host.show();
        CEventSpy spy;
        // This has to come before Navigate(): Qt calls the filter installed last first, and the
        // panel adds its own when the navigation completes. Installed later, the spy would see
        // events the panel is about to drop.
        panel.viewport()->installEventFilter(&spy);
        QSignalSpy navigated(&panel, &CmyDHtml::navigateComplete);

        // Before the first navigation nothing is filtered.
        QTest::mouseMove(panel.viewport(), QPoint(5, 5));
        QVERIFY(spy.seen.contains(QEvent::MouseMove));
        QVERIFY(!panel.MouseFilter());

        panel.Navigate(QUrl("http://127.0.0.1:8080/download_links/"));
        // wait() counts only signals that arrive after it is called, so the load has to complete
        // through the event loop and not inside Navigate().
        QVERIFY(navigated.wait(10000));
        QVERIFY(panel.toPlainText().contains("NEXT"));
        QCOMPARE(m_web.Count("/download_links/"), 1);
        QVERIFY(panel.MouseFilter());
        QVERIFY(panel.verticalScrollBar()->isHidden() || !panel.verticalScrollBar()->isVisible());
        QCOMPARE(panel.frameShape(), QFrame::NoFrame);

        // Drops the mouse move recorded before the navigation; otherwise the check for an empty
        // list would fail.
        spy.seen.clear();
        const QPoint at = LinkCentre(panel, "BLANK");
        QVERIFY(at.x() >= 0);
        QTest::mouseMove(panel.viewport(), at);
        // The left button is left out, because it must keep working for following links.
        for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
            QTest::mousePress(panel.viewport(), b, {}, at);
            QTest::mouseRelease(panel.viewport(), b, {}, at);
        }
        // The context menu event is sent separately, so that its blocking is checked apart from
        // that of the right button press.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, panel.viewport()->mapToGlobal(at));
        QApplication::sendEvent(panel.viewport(), &menu);
        QVERIFY2(spy.seen.isEmpty(), qPrintable(QString::number(spy.seen.size())));
        QVERIFY(!QApplication::activePopupWidget());

        // Double clicks, the wheel and the keys pass.
        QTest::mouseDClick(panel.viewport(), Qt::RightButton, {}, at);
        QWheelEvent wheel(at, panel.viewport()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(panel.viewport(), &wheel);
        // Only the double click itself is counted; presses and releases that QTest may send along
        // with it do not matter.
        QCOMPARE(spy.seen.count(QEvent::MouseButtonDblClick), 1);
        QCOMPARE(spy.seen.count(QEvent::Wheel), 1);
    }

    void followsLinksInPlaceAndHandsOthersToTheDesktop() {
        CmyDHtml panel(nullptr);
        panel.resize(600, 60);
        panel.show();
        QSignalSpy navigated(&panel, &CmyDHtml::navigateComplete);
        panel.Navigate(QUrl("http://127.0.0.1:8080/download_links/"));
        QVERIFY(navigated.wait(10000));
        // Kept to compare after the second navigation, which must reuse this filter and not put
        // another in its place.
        QObject* filter = panel.MouseFilter();

        // A link aimed at another window goes to the desktop, web addresses only.
        Click(panel.viewport(), LinkCentre(panel, "BLANK"));
        // Compared without waiting, so the panel has to pass the address on during the click
        // itself.
        QCOMPARE(m_opened, QStringList{"http://127.0.0.1:8080/elsewhere.html"});
        for (const char* text : {"LOCALFILE", "INPLACEFILE", "SCRIPT"}) {
            Click(panel.viewport(), LinkCentre(panel, QString::fromLatin1(text)));
            // Gives a wrongly started navigation or opening time to show up. Both counts then
            // still stand at 1: the first page load, and the address opened by BLANK.
            QTest::qWait(200);
            QCOMPARE(navigated.size(), 1);
            QCOMPARE(m_opened.size(), 1);
        }
        QCOMPARE(panel.CurrentUrl(), QUrl("http://127.0.0.1:8080/download_links/"));

        // A left click follows an ordinary link in place; the filter stays the one.
        Click(panel.viewport(), LinkCentre(panel, "NEXT"));
        QVERIFY(navigated.wait(10000));
        QCOMPARE(panel.CurrentUrl(), QUrl("http://127.0.0.1:8080/next.html"));
        QVERIFY(panel.toPlainText().contains("SECOND PAGE"));
        QCOMPARE(m_web.Count("/next.html"), 1);
        QCOMPARE(panel.MouseFilter(), filter);
        // The filter is a direct child of the viewport, so Qt deletes it together with the
        // viewport. The count is of this one pointer, not of filters in general.
        QCOMPARE(panel.viewport()->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly)
                     .count(filter),
                 1);

        // Enter in the panel closes nothing.
        QTest::keyClick(&panel, Qt::Key_Return);
        QVERIFY(panel.isVisible());
    }

    void unreachableHostShowsTheFailureText() {
        CmyDHtml panel(nullptr);
        QSignalSpy navigated(&panel, &CmyDHtml::navigateComplete);
        panel.Navigate(QUrl("http://127.0.0.1:9/download_links/"));
        // A load that fails completes the navigation as well, so callers get the signal either
        // way.
        QVERIFY(navigated.wait(15000));
        QCOMPARE(panel.toPlainText(), CmyDHtml::FailureText());
        // Leaves time for a second attempt, which would raise the count.
        QTest::qWait(500);
        QCOMPARE(navigated.size(), 1);  // not retried
    }

    // Pictures are fetched once, decoded once and handed to the document, which
    // lays them out at their size; a background, fixed when the page is read in,
    // comes with a second reading-in.
    void showsThePagesPictures() {
        CmyDHtml panel(nullptr);
        panel.resize(334, 12);
        panel.show();
        QSignalSpy navigated(&panel, &CmyDHtml::navigateComplete);
        panel.Navigate(QUrl("http://127.0.0.1:8080/pictures.html"));
        QVERIFY(navigated.wait(10000));
        // Asks the document itself, not the panel, what it holds for an address. An address
        // without a pixmap gives an empty size, so the polling below goes on until the picture has
        // been handed over.
        auto picture = [&](const QString& url) {
            return panel.document()->resource(QTextDocument::ImageResource, QUrl(url)).value<QPixmap>().size();
        };
        const QString data = "data:image/png;base64," + QString::fromLatin1(Png(30, 12).toBase64());
        QTRY_COMPARE_WITH_TIMEOUT(picture(data), QSize(30, 12), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(picture("http://127.0.0.1:8080/img/a.png"), QSize(40, 10), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(picture("http://127.0.0.1:8080/img/b.gif"), QSize(1, 1), 10000);
        // The page's background becomes the texture of the root frame's brush, so it is looked up
        // there and not by address.
        QTRY_COMPARE_WITH_TIMEOUT(panel.document()->rootFrame()->frameFormat().background().texture().size(),
                                  QSize(6, 4), 10000);
        // The four pictures stand on one line, so at their own sizes they need at least 40 + 40 +
        // 1 + 30 = 111 pixels. The check is not for an exact width because the word before them
        // adds its own, which depends on the font.
        QTRY_VERIFY_WITH_TIMEOUT(panel.document()->idealWidth() >= 40 + 40 + 1 + 30, 10000);
        QVERIFY(panel.toPlainText().startsWith("LINKS"));
        // One request each, although a.png is used twice and the background makes the page be read
        // in again.
        for (const char* path : {"/img/a.png", "/img/b.gif", "/img/bg.png"}) QCOMPARE(m_web.Count(path), 1);
        // The second reading-in must not be reported as a navigation.
        QCOMPARE(navigated.size(), 1);
    }

    // Failed, empty or still loading, the panel shows the skin behind it; its own
    // text is lighter than the skin.
    void sitsOnTheSkin_data() {
        QTest::addColumn<QString>("url");
        // Whether the panel draws text of its own; without it, the panel must be invisible to the
        // last pixel.
        QTest::addColumn<bool>("text");
        QTest::newRow("loading") << "http://127.0.0.1:8080/slow/page.html" << false;
        QTest::newRow("empty page") << "http://127.0.0.1:8080/empty.html" << false;
        QTest::newRow("cannot be loaded") << "http://127.0.0.1:9/download_links/" << true;
    }
    // Takes the panel's area of the dialog twice, with the panel hidden and with it shown, and
    // compares the two pixel by pixel. The skin is thus whatever the dialog really paints there,
    // with no stored image to keep in step.
    void sitsOnTheSkin() {
        QFETCH(QString, url);
        QFETCH(bool, text);
        // Declared before the dialog that is built on it, so that it is destroyed after it.
        CDownloadEngine engine;
        CDownloaderDlg dlg(engine);
        dlg.InitDialog();
        dlg.show();
        CmyDHtml* panel = dlg.m_webPanel;
        QSignalSpy navigated(panel, &CmyDHtml::navigateComplete);
        panel->Navigate(QUrl(url));  // in place of the links page, before it arrives
        // geometry() is in the parent's coordinates while grab() takes the dialog's, so this holds
        // only as long as the panel is a direct child of the dialog.
        const QRect rc = panel->geometry();
        panel->hide();
        const QImage skin = dlg.grab(rc).toImage().convertToFormat(QImage::Format_RGB32);
        panel->show();

        const bool bLoading = url.contains("/slow/");
        if (bLoading) QTest::qWait(1000);
        else QVERIFY(navigated.wait(15000));
        QCOMPARE(navigated.size(), bLoading ? 0 : 1);
        const QImage shown = dlg.grab(rc).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), skin.size());
        int nSame = 0, nLighter = 0, nDarker = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                // Positive where the panel made the pixel lighter. Only a step of more than 40
                // counts as lighter, so faint edges of letters are ignored, while a single grey
                // level darker already counts against the panel: skin 60 and shown 59 fails.
                const int d = qGray(shown.pixel(x, y)) - qGray(skin.pixel(x, y));
                nSame += shown.pixel(x, y) == skin.pixel(x, y);
                nLighter += d > 40;
                nDarker += d < 0;
            }
        const int nAll = shown.width() * shown.height();
        // Text may cover at most a fifth of the area: of 334 by 40, 13360 pixels, 10688 would have
        // to stay the same. This matters for the row with text; the others must match completely
        // below.
        QVERIFY2(nSame >= nAll * 8 / 10, qPrintable(QString::number(nSame)));
        QCOMPARE(nDarker, 0);
        if (text) QVERIFY2(nLighter > 50, qPrintable(QString::number(nLighter)));
        else QCOMPARE(nSame, nAll);
    }

    void marksLinksAimedAtAnotherWindow_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("target");  // the address it is marked with; empty: left alone
        QTest::newRow("_blank, absolute") << "<a href=\"http://a.example/x\" target=\"_blank\">x</a>"
                                          << "http://a.example/x";
        QTest::newRow("_blank, relative") << "<a target='_blank' href='/y?q=1'>y</a>"
                                          << "http://h.example/y?q=1";
        // Relative addresses are resolved against the page at /dir/page.html, so z.html becomes
        // /dir/z.html, while /y in the row above starts from the root.
        QTest::newRow("named frame, unquoted") << "<A HREF=z.html TARGET=side>z</A>"
                                               << "http://h.example/dir/z.html";
        QTest::newRow("_self") << "<a href=\"/s\" target=\"_self\">s</a>" << "";
        QTest::newRow("_top") << "<a href=\"/t\" target=\"_top\">t</a>" << "";
        QTest::newRow("no target") << "<a href=\"/n\">n</a>" << "";
    }
    void marksLinksAimedAtAnotherWindow() {
        QFETCH(QString, html);
        QFETCH(QString, target);
        const QString marked = MarkNewWindowLinks(html, QUrl("http://h.example/dir/page.html"));
        if (target.isEmpty()) {
            // A link that stays in the window must come back character for character, not merely
            // with the same meaning.
            QCOMPARE(marked, html);
            return;
        }
        // Looks for an href in double quotes whatever the input used, so marking has to write the
        // address quoted even where the page had single quotes or none. NewWindowTarget() then has
        // to give back the full address from the marked one.
        const QRegularExpressionMatch m = QRegularExpression("href\\s*=\\s*\"([^\"]*)\"",
                                                             QRegularExpression::CaseInsensitiveOption)
                                              .match(marked);
        QVERIFY(m.hasMatch());
        QCOMPARE(NewWindowTarget(QUrl(m.captured(1))), QUrl(target));
    }

    void onlyWebAddressesLeaveThePanel_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("web");
        QTest::newRow("http") << "http://a.example/" << true;
        QTest::newRow("https") << "https://a.example/p" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("ftp") << "ftp://a.example/" << false;
        // The scheme alone is not enough: a web address without a host is refused as well.
        QTest::newRow("no host") << "http:///x" << false;
    }
    void onlyWebAddressesLeaveThePanel() {
        QFETCH(QString, url);
        QFETCH(bool, web);
        QCOMPARE(IsWebUrl(QUrl(url)), web);
    }
};

QTEST_MAIN(WebPanelTest)
#include "tst_web_panel.moc"
