// Fuzz target: what the web panel makes of a links page and of a picture before
// anything is shown. The input's first line is the Content-Type header, the rest
// the page's bytes: decoded, its links marked, its markup checked, and a page
// within bounds read in and laid out as the panel does (libFuzzer's -timeout
// shows one that is slow). The same bytes are read as a picture: its header,
// then its decoding when the header fits, and as a data: address.
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>

#include "app/WebPanelImage.h"
#include "app/WebPanelLinks.h"
#include "app/WebPanelPage.h"

namespace {

// Asks nothing of the outside, as the panel's documents: pictures stand in as
// one pixel, style sheets are empty (Qt's own fallback would read local files).
class CInertDocument : public QTextDocument {
protected:
    QVariant loadResource(int nType, const QUrl&) override {
        if (nType != ImageResource) return QString();
        static const QImage pixel = [] {
            QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            return image;
        }();
        return pixel;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);  // fonts for the layout
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (input.size() > kLinksPageMaxBytes) return 0;
    const qsizetype eol = input.indexOf('\n');
    const QByteArray contentType = eol < 0 ? QByteArray() : input.left(eol);
    const QByteArray body = eol < 0 ? input : input.mid(eol + 1);

    const QUrl base(QStringLiteral("http://127.0.0.1:8080/download_links/"));
    const QString marked = MarkNewWindowLinks(DecodePage(body, contentType), base);
    // Every marked link carries a web address or none.
    static const QRegularExpression link(QStringLiteral("zq3-new-window:[^\"]*"));
    for (auto it = link.globalMatch(marked); it.hasNext();) {
        const QUrl target = NewWindowTarget(QUrl(it.next().captured()));
        if (!target.isEmpty() && !target.isValid()) std::abort();
    }
    if (MarkupWithinBounds(marked)) {
        CInertDocument doc;
        doc.setBaseUrl(base);
        doc.setHtml(marked);
        if (LayoutWithinBounds(doc, [](const QUrl&) { return QSize(); })) {
            doc.setTextWidth(334);
            (void)doc.size();
        }
    }

    const ImageHeader header = ReadImageHeader(input);
    if (header.IsReadable() && header.Fits()) {
        const QImage image = DecodeImage(input, header);
        if (!image.isNull() && image.size() != header.size) std::abort();
    }
    (void)DataUrlBytes(QUrl(QStringLiteral("data:") + QString::fromLatin1(input.left(256))));
    return 0;
}
