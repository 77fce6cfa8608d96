#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

// Device-independent bitmap bytes (BITMAPFILEHEADER + BITMAPINFOHEADER, BI_RGB,
// bottom-up rows padded to 4 bytes), 24 or 32 bits per pixel. Written by hand so
// that the bytes depend on the pixels alone and the depth is the one asked for.
QByteArray EncodeDib(const QImage& image, int nBitsPerPixel);
bool WriteDib(const QString& path, const QImage& image, int nBitsPerPixel);
