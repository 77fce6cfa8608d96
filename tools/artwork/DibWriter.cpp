/*
 * Builds a complete BMP file in memory from a QImage and writes it to disk in one call. Fields are
 * appended strictly in file order through two little-endian helpers, so the order of the calls is
 * the layout. The sizes in the headers are computed before any pixel is appended, so the row loop
 * must emit exactly one stride per row.
 */
#include "DibWriter.h"

#include <QFile>
#include <QtEndian>

namespace {

void Put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void Put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

}  // namespace

QByteArray EncodeDib(const QImage& image, int nBitsPerPixel) {
    Q_ASSERT(nBitsPerPixel == 24 || nBitsPerPixel == 32);
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    const int w = src.width();
    const int h = src.height();
    const int nBytesPerPixel = nBitsPerPixel / 8;
    // Rounds a row up to a multiple of 4: 5 pixels at 24 bits are 15 bytes, (15 + 3) & ~3 = 16.
    const int nStride = (w * nBytesPerPixel + 3) & ~3;
    const quint32 nPixelBytes = quint32(nStride) * quint32(h);
    constexpr quint32 kHeaderBytes = 14 + 40;

    QByteArray out;
    out.reserve(int(kHeaderBytes + nPixelBytes));
    // BITMAPFILEHEADER
    out.append("BM", 2);
    Put32(out, kHeaderBytes + nPixelBytes);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, kHeaderBytes);
    // BITMAPINFOHEADER
    Put32(out, 40);
    Put32(out, quint32(w));
    Put32(out, quint32(h));  // positive height: rows run bottom-up
    Put16(out, 1);
    Put16(out, quint16(nBitsPerPixel));
    Put32(out, 0);  // BI_RGB
    Put32(out, nPixelBytes);
    Put32(out, 2835);  // 72 dots per inch
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);

    for (int y = h - 1; y >= 0; --y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        int nWritten = 0;
        for (int x = 0; x < w; ++x) {
            // The format stores blue first.
            out.append(char(qBlue(row[x])));
            out.append(char(qGreen(row[x])));
            out.append(char(qRed(row[x])));
            if (nBytesPerPixel == 4) out.append(char(0xFF));  // opaque in readers that honour it
            nWritten += nBytesPerPixel;
        }
        // Zero padding; at 32 bits the row already fills the stride.
        for (; nWritten < nStride; ++nWritten) out.append('\0');
    }
    return out;
}

bool WriteDib(const QString& path, const QImage& image, int nBitsPerPixel) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes = EncodeDib(image, nBitsPerPixel);
    // A short write counts as failure, as does -1.
    return file.write(bytes) == bytes.size();
}
