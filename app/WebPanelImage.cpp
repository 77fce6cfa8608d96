/*
 * Vets a picture in two steps: the header's format and size are read first, and decoding then
 * takes that header back as its limit. Bytes embedded in an address are unpacked separately.
 */
#include "app/WebPanelImage.h"

#include <QBuffer>
#include <QImageReader>

namespace {

bool IsShownFormat(const QByteArray& format) {
    return format == "png" || format == "jpeg" || format == "gif" || format == "bmp";
}

}  // namespace

ImageHeader ReadImageHeader(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);  // the format from the content, never from a name
    const QByteArray format = reader.format();
    if (!IsShownFormat(format)) return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return {};
    return {format, size};
}

QImage DecodeImage(const QByteArray& bytes, const ImageHeader& header) {
    if (!header.IsReadable() || !header.Fits()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer, header.format);
    // Keeps the reader to the format already checked, whatever the bytes resemble.
    reader.setDecideFormatFromContent(false);
    QImage image = reader.read();
    // A failed read also ends here: a null image is 0 x 0, never a size ReadImageHeader accepts.
    if (image.size() != header.size) return {};
    return image;
}

QByteArray DataUrlBytes(const QUrl& url) {
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0) return {};
    const QByteArray whole = url.path(QUrl::FullyEncoded).toLatin1();
    const qsizetype comma = whole.indexOf(',');
    if (comma < 0) return {};
    // Escapes go first, as base64 may carry them: "QQ%3D%3D" becomes "QQ==", then "A".
    const QByteArray data = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
    if (whole.left(comma).toLower().endsWith(";base64")) return QByteArray::fromBase64(data);
    return data;
}
