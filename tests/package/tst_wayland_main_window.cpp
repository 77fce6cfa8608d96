// The main window on Qt's Wayland platform under a headless Weston started
// here: it maps as a toplevel of the skin's size, with the skin's shape as its
// mask (the surface's input region) and a see-through surface outside it, so the
// compositor shows exactly the shape; a press on bare skin asks the compositor
// to move it rather than moving it itself. Exits 77 (skipped) when Weston or
// Qt's Wayland platform is not there, or Weston does not start.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>
#include <cstdio>
#include <memory>

#include "app/DownloaderDlg.h"
#include "controls/SkinDragger.h"
#include "controls/SkinRegion.h"
#include "controls/SkinResources.h"
#include "platform/ModalQuestions.h"

namespace {

constexpr int kSkipped = 77;
constexpr char kSocket[] = "zq3-wayland-test";

// A headless Weston for one run, on its own runtime folder; killed when the
// object goes.
class CHeadlessWeston {
public:
    ~CHeadlessWeston() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
            usleep(100 * 1000);
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    // False when it does not come up within nTimeoutMs.
    bool Start(const QString& strWeston, const QString& strRuntimeDir, int nTimeoutMs) {
        const QByteArray weston = strWeston.toLocal8Bit();
        const QByteArray runtime = strRuntimeDir.toLocal8Bit();
        const QByteArray socket = QByteArray("--socket=") + kSocket;
        const QByteArray log = (strRuntimeDir + QStringLiteral("/weston.log")).toLocal8Bit();
        m_pid = fork();
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("DISPLAY");
            const QByteArray logArg = "--log=" + log;
            // Pixman renders the output, and the debug extension lets a client take
            // a screenshot of it.
            execl(weston.constData(), "weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
                  socket.constData(), "--no-config", "--idle-time=0", "--width=1024", "--height=768",
                  logArg.constData(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const QString strSocket = strRuntimeDir + QLatin1Char('/') + QLatin1String(kSocket);
        for (int nWaited = 0; nWaited < nTimeoutMs; nWaited += 100) {
            if (QFileInfo::exists(strSocket) && QFileInfo::exists(strSocket + QStringLiteral(".lock"))) {
                usleep(200 * 1000);  // the shell client comes up beside it
                return waitpid(m_pid, nullptr, WNOHANG) == 0;
            }
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            usleep(100 * 1000);
        }
        return false;
    }

private:
    pid_t m_pid = -1;
};

// The compositor's output, taken by weston-screenshooter (next to weston) into
// a temporary folder; null when it cannot be taken.
QImage CompositorScreenshot() {
    const QString strTool = QFileInfo(qEnvironmentVariable("ZQ3_WESTON")).dir().filePath(
        QStringLiteral("weston-screenshooter"));
    QTemporaryDir dir;
    if (!QFileInfo(strTool).isExecutable() || !dir.isValid()) return QImage();
    QProcess proc;
    proc.setWorkingDirectory(dir.path());
    proc.start(strTool, {});
    if (!proc.waitForFinished(10000) || proc.exitCode() != 0) return QImage();
    const QStringList shots = QDir(dir.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    if (shots.size() != 1) return QImage();
    return QImage(dir.filePath(shots.first())).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class WaylandMainWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_cwd;
    std::unique_ptr<CDownloadEngine> m_pEngine;
    std::unique_ptr<CDownloaderDlg> m_pDlg;
    QImage m_desktop;  // the output before the window came

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        QVERIFY(QDir::setCurrent(m_cwd.path()));
        SetModalHook([](const ModalRequest&) { return ModalAnswer{IDCANCEL, {}}; });
        // The desktop as the shell has drawn it: two pictures in a row the same.
        for (int i = 0; i < 20; ++i) {
            const QImage shot = CompositorScreenshot();
            if (shot.isNull()) break;
            if (shot == m_desktop) break;
            m_desktop = shot;
            QTest::qWait(250);
        }
        m_pEngine = std::make_unique<CDownloadEngine>();
        m_pDlg = std::make_unique<CDownloaderDlg>(*m_pEngine);
        m_pDlg->InitDialog();
        m_pDlg->show();
    }
    void cleanupTestCase() {
        m_pDlg.reset();
        m_pEngine.reset();
        SetModalHook({});
    }

    void mapsWithTheSkinsShape() {
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get(), 10000));
        QWindow* pWindow = m_pDlg->windowHandle();
        QVERIFY(pWindow);
        QVERIFY(pWindow->flags() & Qt::FramelessWindowHint);
        QCOMPARE(pWindow->size(), QSize(700, 492));
        const QRegion shape = SkinRegionFromImage(LoadSkinImage(131), QSize(700, 492));
        QVERIFY(shape != QRegion(0, 0, 700, 492));  // a real shape, not the rectangle
        QCOMPARE(m_pDlg->mask(), shape);
        QCOMPARE(pWindow->mask(), shape);  // what the platform window sets as input region
        QVERIFY(m_pDlg->testAttribute(Qt::WA_TranslucentBackground));  // a surface with alpha

        // What the window draws: the skin inside the shape, nothing outside.
        const QImage drawn = m_pDlg->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage skin = LoadSkinImage(131).convertToFormat(QImage::Format_ARGB32);
        for (QPoint p : {QPoint(100, 10), QPoint(3, 60), QPoint(540, 38), QPoint(697, 486), QPoint(300, 490)}) {
            QVERIFY(!shape.contains(p));
            QCOMPARE(qAlpha(drawn.pixel(p)), 0);
        }
        for (QPoint p : {QPoint(300, 200), QPoint(350, 30), QPoint(6, 70)}) {
            QVERIFY(shape.contains(p));
            QCOMPARE(drawn.pixel(p), skin.pixel(p));
        }
    }

    // What the compositor shows: the window changed about as many pixels as its
    // shape holds (not its whole rectangle), and no key colour anywhere.
    void compositorShowsTheShape() {
        if (m_desktop.isNull()) QSKIP("weston-screenshooter cannot take a screenshot");
        QTest::qWait(500);
        const QImage shown = CompositorScreenshot();
        QVERIFY(!shown.isNull());
        QCOMPARE(shown.size(), m_desktop.size());
        qint64 nChanged = 0, nKey = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixel(x, y) != m_desktop.pixel(x, y)) ++nChanged;
                if (IsSkinKey(shown.pixel(x, y))) ++nKey;
            }
        qint64 nShape = 0;
        for (const QRect& r : m_pDlg->mask()) nShape += qint64(r.width()) * r.height();
        QCOMPARE(nKey, 0);
        // The panel's clock may tick between the two pictures.
        QVERIFY2(nChanged > nShape * 9 / 10 && nChanged < nShape + 6000,
                 qPrintable(QStringLiteral("%1 pixels changed, the shape has %2").arg(nChanged).arg(nShape)));
    }

    // The compositor places windows on Wayland: a press on bare skin asks it to
    // move the window (without a seat that has sent input, it says no), and the
    // window never tries to place itself meanwhile.
    void pressOnBareSkinAsksTheCompositor() {
        auto* pDragger = m_pDlg->findChild<CSkinDragger*>();
        QVERIFY(pDragger);
        const QPoint bare(300, 200);
        QVERIFY(pDragger->IsCaptionPoint(bare));
        const QPoint before = m_pDlg->pos();
        QTest::mousePress(m_pDlg.get(), Qt::LeftButton, {}, bare);
        QTest::mouseMove(m_pDlg.get(), bare + QPoint(40, 30));
        QTest::mouseRelease(m_pDlg.get(), Qt::LeftButton, {}, bare + QPoint(40, 30));
        QVERIFY(!pDragger->IsManualDragging());
        QCOMPARE(m_pDlg->pos(), before);
    }
};

int main(int argc, char** argv) {
    const QString strWeston = qEnvironmentVariable("ZQ3_WESTON");
    if (strWeston.isEmpty() || !QFileInfo(strWeston).isExecutable()) {
        std::printf("SKIP: weston is not installed\n");
        return kSkipped;
    }
    const QString strPlugin =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so");
    if (!QFileInfo::exists(strPlugin)) {
        std::printf("SKIP: Qt's Wayland platform (qt6-wayland) is not installed\n");
        return kSkipped;
    }
    QTemporaryDir runtime;
    if (!runtime.isValid() || !QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return 1;
    CHeadlessWeston weston;
    if (!weston.Start(strWeston, runtime.path(), 10000)) {
        std::printf("SKIP: weston did not start\n");
        return kSkipped;
    }
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("WAYLAND_DISPLAY", kSocket);
    qputenv("QT_QPA_PLATFORM", "wayland");
    qunsetenv("QT_SCALE_FACTOR");
    int nResult = 0;
    {
        QApplication app(argc, argv);
        WaylandMainWindowTest test;
        nResult = QTest::qExec(&test, argc, argv);
    }
    return nResult;
}

#include "tst_wayland_main_window.moc"
