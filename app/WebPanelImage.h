#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QUrl>

// Pictures of the links page, checked by their header before any pixel is
// decoded. The panel is a strip of 334 x 12 pixels (668 x 24 at scale 2): a
// picture of 4 megapixels (16 MB decoded) is a hundred times what it can show,
// and 8 megapixels for the whole page keep its pictures within 32 MB.
inline constexpr qint64 kMaxImageBytes = 1024 * 1024;
inline constexpr qint64 kMaxImagePixels = 4 * 1024 * 1024;
inline constexpr int kMaxImageSide = 4096;
inline constexpr qint64 kMaxPageImagePixels = 8 * 1024 * 1024;

// What an image's header says. `format` is empty when the bytes are not a
// picture the panel shows (PNG, JPEG, GIF or BMP: formats whose header gives the
// size, and whose decoding is bounded by it) or the header gives no valid size.
struct ImageHeader {
    QByteArray format;
    QSize size;

    bool IsReadable() const { return !format.isEmpty(); }
    qint64 Pixels() const { return qint64(size.width()) * size.height(); }
    // Within the bounds of one picture.
    bool Fits() const { return Pixels() <= kMaxImagePixels && size.width() <= kMaxImageSide && size.height() <= kMaxImageSide; }
};

ImageHeader ReadImageHeader(const QByteArray& bytes);

// Decodes the bytes of a readable header that fits: the picture, or a null image
// when they do not decode to exactly the size the header gave.
QImage DecodeImage(const QByteArray& bytes, const ImageHeader& header);

// The bytes carried by a data: address (base64 or percent-encoded), or empty.
QByteArray DataUrlBytes(const QUrl& url);
