// zq3-artwork OUTPUT_DIR
//   Draws every skin bitmap (<id>.bmp) and the window icon (icon128.png, 64 x 64)
//   into OUTPUT_DIR.
// zq3-artwork --icons OUTPUT_DIR
//   Draws the desktop's icon theme tree into OUTPUT_DIR: the icon at each fixed
//   size (<n>x<n>/apps/ZQ3Downloader.png) and as SVG (scalable/apps/).
// The output depends on nothing but this code, Qt's raster painter, Qt's SVG
// generator and the font file, so running it again gives the same bytes.
#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "ArtFont.h"
#include "DibWriter.h"
#include "FaceArt.h"
#include "IconArt.h"
#include "SkinArt.h"

namespace {

struct SBitmap {
    int nId;
    int nBitsPerPixel;
    QImage image;
};

// The three faces n, n+1, n+2 (normal, hover, pressed) of one button.
void AddFaces(std::vector<SBitmap>& out, int nFirst, const std::function<QImage(EFace)>& paint) {
    out.push_back({nFirst, 24, paint(EFace::Normal)});
    out.push_back({nFirst + 1, 24, paint(EFace::Hover)});
    out.push_back({nFirst + 2, 24, paint(EFace::Pressed)});
}

std::vector<SBitmap> PaintAll() {
    std::vector<SBitmap> out;
    const QImage main = PaintMainSkin();
    const QImage settings = PaintSettingsSkin();
    const QImage conn = PaintConnectionSkin();
    out.push_back({131, 24, main});

    // Faces are painted over the skin they sit on, at their place in the main window.
    const QImage startBg = main.copy(512, 354, 140, 52);
    const struct {
        int nId;
        const char* label;
        bool bGreen;
    } big[] = {{132, "开始", false}, {135, "暂停", false}, {138, "继续", false}, {141, "安装", true}};
    for (const auto& b : big)
        AddFaces(out, b.nId, [&](EFace f) { return PaintBigButton(startBg, QString::fromUtf8(b.label), f, b.bGreen); });
    AddFaces(out, 144, [&](EFace f) { return PaintSmallButton(main.copy(435, 380, 68, 28), QStringLiteral("连接信息"), f); });
    AddFaces(out, 147, [&](EFace f) { return PaintSmallButton(main.copy(586, 316, 68, 28), QStringLiteral("设置"), f); });
    AddFaces(out, 150, [&](EFace f) { return PaintSmallButton(main.copy(511, 316, 68, 28), QStringLiteral("保存路径"), f); });
    AddFaces(out, 153, [&](EFace f) { return PaintGlyphButton(false, f); });
    AddFaces(out, 156, [&](EFace f) { return PaintGlyphButton(true, f); });
    out.push_back({159, 24, PaintProgressPattern()});

    out.push_back({170, 32, settings});
    AddFaces(out, 171, [&](EFace f) { return PaintChevron(settings.copy(193, 78, 27, 12), false, f); });
    AddFaces(out, 174, [&](EFace f) { return PaintChevron(settings.copy(193, 63, 27, 12), true, f); });
    out.push_back({180, 32, conn});
    AddFaces(out, 181, [&](EFace f) { return PaintCloseBarButton(conn.copy(217, 370, 152, 48), f); });
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");  // no display needed, no desktop font settings
    QGuiApplication app(argc, argv);
    const bool bIcons = argc == 3 && std::strcmp(argv[1], "--icons") == 0;
    if (argc != 2 && !bIcons) {
        std::fprintf(stderr, "usage: zq3-artwork OUTPUT_DIR | zq3-artwork --icons OUTPUT_DIR\n");
        return 2;
    }
    if (bIcons) {
        QString strError;
        if (!WriteIconTheme(QString::fromLocal8Bit(argv[2]), QStringLiteral("ZQ3Downloader"), &strError)) {
            std::fprintf(stderr, "zq3-artwork: cannot write %s\n", qPrintable(strError));
            return 1;
        }
        return 0;
    }
    if (!LoadArtFont()) {
        std::fprintf(stderr, "zq3-artwork: cannot load the font file\n");
        return 1;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "zq3-artwork: cannot create %s\n", argv[1]);
        return 1;
    }
    for (const SBitmap& b : PaintAll()) {
        const QString path = dir.filePath(QStringLiteral("%1.bmp").arg(b.nId));
        if (!WriteDib(path, b.image, b.nBitsPerPixel)) {
            std::fprintf(stderr, "zq3-artwork: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    QImageWriter icon(dir.filePath(QStringLiteral("icon128.png")), "png");
    if (!icon.write(PaintAppIcon(64))) {
        std::fprintf(stderr, "zq3-artwork: cannot write the icon: %s\n", qPrintable(icon.errorString()));
        return 1;
    }
    return 0;
}
