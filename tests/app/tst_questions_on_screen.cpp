// The program's questions as they reach the screen: the built executable is
// started on a private Xvfb, a click on Save Path opens the message box (a
// folder is remembered) or the folder browser (none is), and a grab of the X
// server's screen must show the new window in its own colours, not a black or
// empty rectangle. Run without a window manager, under one (openbox), and on
// Qt's Wayland platform under Weston, whose X11 backend draws into the same
// X server.
//
// The grab reads the screen itself (GetImage on the root window, as `import
// -window root` does). Tools that read each window through GetImage on that
// window instead, such as `xwd -root` or `import -descend`, get black where
// another window covers it: the server returns black for covered parts, and
// xwd reads every Qt window through the lowest one, as they share Qt's colormap.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>
#include <vector>

#include "res/Resource.h"
#include "controls/SkinResources.h"
#include "tests/controls-x11/XServer.h"

namespace {

enum class Desktop { BareX11, WindowManager, Wayland };
enum class Question { MessageBox, FolderBrowser };

constexpr QPoint kSavePathButton(545, 330);  // its middle, in the main window
constexpr QPoint kPointerRest(1016, 760);    // away from every window

QImage GrabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// Where the main window's skin lies on a grab: the first and last skin pixel of
// every 20th row, which sit on a vertical gradient, all match only there.
std::optional<QPoint> LocateSkin(const QImage& shot) {
    const QImage skin = LoadSkinImage(IDB_SKIN_MAIN).convertToFormat(QImage::Format_RGB32);
    std::vector<std::pair<QPoint, QRgb>> probes;
    for (int y = 10; y < skin.height() - 5; y += 20) {
        int first = -1, last = -1;
        for (int x = 0; x < skin.width(); ++x) {
            if (IsSkinKey(skin.pixel(x, y))) continue;
            if (first < 0) first = x;
            last = x;
        }
        if (first < 0) continue;
        probes.push_back({QPoint(first, y), skin.pixel(first, y)});
        probes.push_back({QPoint(last, y), skin.pixel(last, y)});
    }
    for (int y0 = 0; y0 + skin.height() <= shot.height(); ++y0)
        for (int x0 = 0; x0 + skin.width() <= shot.width(); ++x0) {
            bool bAll = true;
            for (const auto& [pt, rgb] : probes)
                if (shot.pixel(x0 + pt.x(), y0 + pt.y()) != rgb) {
                    bAll = false;
                    break;
                }
            if (bAll) return QPoint(x0, y0);
        }
    return std::nullopt;
}

// The largest patch of screen that differs between two grabs: the 8 x 8 cells
// holding a changed pixel, joined through their edges. A button's changed face
// or a compositor's pointer stays a patch of its own.
QRect LargestChangedArea(const QImage& before, const QImage& after) {
    constexpr int kCell = 8;
    const int nCols = (after.width() + kCell - 1) / kCell;
    const int nRows = (after.height() + kCell - 1) / kCell;
    std::vector<char> changed(size_t(nCols) * nRows, 0);
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                changed[size_t(y / kCell) * nCols + x / kCell] = 1;
    QRect best;
    int nBest = 0;
    for (int start = 0; start < nCols * nRows; ++start) {
        if (changed[start] != 1) continue;
        std::vector<int> stack{start};
        changed[start] = 2;
        QRect cells;
        int nCells = 0;
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            const int col = c % nCols, row = c / nCols;
            cells |= QRect(col, row, 1, 1);
            ++nCells;
            const int next[] = {col > 0 ? c - 1 : -1, col + 1 < nCols ? c + 1 : -1,
                                row > 0 ? c - nCols : -1, row + 1 < nRows ? c + nCols : -1};
            for (int n : next)
                if (n >= 0 && changed[n] == 1) {
                    changed[n] = 2;
                    stack.push_back(n);
                }
        }
        if (nCells > nBest) {
            nBest = nCells;
            best = QRect(cells.topLeft() * kCell, cells.size() * kCell);
        }
    }
    return best & after.rect();
}

// What an area of a grab holds.
struct SAreaColours {
    QRect area;
    int nBlack = 0;         // pixels
    int nWindowColour = 0;  // pixels of the palette's window colour
    int nBaseColour = 0;    // pixels of its base colour (text boxes, lists)
    int nColours = 0;       // distinct colours

    int Pixels() const { return area.width() * area.height(); }
    // A standard window drawn: about its size, at least half of it the palette's
    // window and base colours and a tenth the window colour, with text and
    // frames in other colours.
    bool LooksDrawn(QSize minimum) const {
        return area.width() >= minimum.width() && area.height() >= minimum.height() &&
               nWindowColour * 10 >= Pixels() && (nWindowColour + nBaseColour) * 2 >= Pixels() &&
               nColours >= 16;
    }
    QString Describe() const {
        if (area.isEmpty()) return QStringLiteral("nothing on the screen changed");
        return QStringLiteral(
                   "changed area %1 x %2 at (%3, %4): %5% black%6, %7% window colour, %8% base "
                   "colour, %9 colours")
            .arg(area.width())
            .arg(area.height())
            .arg(area.x())
            .arg(area.y())
            .arg(100 * nBlack / Pixels())
            .arg(nBlack == Pixels() ? QStringLiteral(" (uniformly)") : QString())
            .arg(100 * nWindowColour / Pixels())
            .arg(100 * nBaseColour / Pixels())
            .arg(nColours);
    }
};

SAreaColours Measure(const QImage& shot, const QRect& rc, const QPalette& palette) {
    const QRgb window = palette.color(QPalette::Window).rgb() & 0xFFFFFF;
    const QRgb base = palette.color(QPalette::Base).rgb() & 0xFFFFFF;
    SAreaColours m;
    m.area = rc;
    QSet<QRgb> colours;
    for (int y = rc.top(); y <= rc.bottom(); ++y)
        for (int x = rc.left(); x <= rc.right(); ++x) {
            const QRgb rgb = shot.pixel(x, y) & 0xFFFFFF;
            m.nBlack += rgb == 0;
            m.nWindowColour += rgb == window;
            m.nBaseColour += rgb == base;
            colours.insert(rgb);
        }
    m.nColours = int(colours.size());
    return m;
}

// A program started for one row, killed when the object goes.
class CChild {
public:
    ~CChild() { Stop(); }
    bool Start(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               const QString& cwd = QString()) {
        m_proc.setProcessEnvironment(env);
        m_proc.setWorkingDirectory(cwd);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.start(program, args);
        return m_proc.waitForStarted(5000);
    }
    bool IsRunning() const { return m_proc.state() == QProcess::Running; }
    QString Output() {
        m_output += QString::fromLocal8Bit(m_proc.readAll());
        return m_output;
    }
    void Stop() {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

private:
    QProcess m_proc;
    QString m_output;
};

// Waits for a file to appear, at most nTimeoutMs.
bool WaitForFile(const QString& path, int nTimeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(path)) {
        if (timer.elapsed() > nTimeoutMs) return false;
        QTest::qWait(50);
    }
    return true;
}

}  // namespace

Q_DECLARE_METATYPE(Desktop)
Q_DECLARE_METATYPE(Question)

class QuestionsOnScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(QFileInfo(qEnvironmentVariable("ZQ3_PROGRAM")).isExecutable(),
                 "ZQ3_PROGRAM names the program");
    }

    void questionIsDrawn_data() {
        QTest::addColumn<Desktop>("desktop");
        QTest::addColumn<Question>("question");
        QTest::newRow("X11, message box") << Desktop::BareX11 << Question::MessageBox;
        QTest::newRow("X11, folder browser") << Desktop::BareX11 << Question::FolderBrowser;
        QTest::newRow("X11 with openbox, message box")
            << Desktop::WindowManager << Question::MessageBox;
        QTest::newRow("X11 with openbox, folder browser")
            << Desktop::WindowManager << Question::FolderBrowser;
        QTest::newRow("Wayland, message box") << Desktop::Wayland << Question::MessageBox;
        QTest::newRow("Wayland, folder browser") << Desktop::Wayland << Question::FolderBrowser;
    }
    void questionIsDrawn() {
        QFETCH(Desktop, desktop);
        QFETCH(Question, question);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString runtime = dir.filePath(QStringLiteral("run"));
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString cwd = dir.filePath(QStringLiteral("cwd"));
        for (const QString& path : {runtime, home, cwd}) QVERIFY(QDir().mkpath(path));
        QVERIFY(
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

        CChild shell;
        const QString error = StartDesktop(desktop, dir, shell, env);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // A remembered folder: Save Path asks whether to go on there.
        if (question == Question::MessageBox) {
            QFile ini(cwd + QStringLiteral("/ZQ3Downloader.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[DOWNLOADER]\r\nLAST_SAVE_PATH=" + QFile::encodeName(cwd) + "/\r\n");
        }

        CXTestPointer pointer;
        QVERIFY2(pointer.IsReady(), "XTEST through libXtst");
        pointer.MoveTo(kPointerRest.x(), kPointerRest.y());

        CChild app;
        QVERIFY(app.Start(qEnvironmentVariable("ZQ3_PROGRAM"), {}, env, cwd));

        // The main window, found by its skin once the screen has settled (the web
        // panel gives up on its page at once here; Weston was seen to move the
        // window once after it first showed).
        QImage before, last;
        std::optional<QPoint> origin;
        QElapsedTimer timer;
        timer.start();
        do {
            QTest::qWait(400);
            last = before;
            before = GrabScreen();
            if (before == last) origin = LocateSkin(before);
        } while (!origin && timer.elapsed() < 30000);
        QVERIFY2(origin,
                 qPrintable(QStringLiteral("the main window did not show\n") + app.Output()));

        // As a hand does it: onto the button, a moment, the click, and away only
        // once a window manager has taken the click's grab and given the window
        // the focus (a move at once can reach the button between its press and
        // its release, and then there is no click).
        const QPoint click = *origin + kSavePathButton;
        pointer.MoveTo(click.x(), click.y());
        QTest::qWait(200);
        pointer.Click(click.x(), click.y());
        QTest::qWait(500);
        pointer.MoveTo(kPointerRest.x(), kPointerRest.y());

        // The standard windows' colours: Qt's palette, which the program's standard
        // windows take as this process does.
        const QPalette palette = QApplication::palette();
        const QSize minimum = question == Question::MessageBox ? QSize(200, 60) : QSize(400, 300);
        QImage after;
        SAreaColours found;
        timer.start();
        do {
            QTest::qWait(250);
            after = GrabScreen();
            found = Measure(after, LargestChangedArea(before, after), palette);
        } while (!found.LooksDrawn(minimum) && timer.elapsed() < 20000);
        SaveShot(after);
        qInfo().noquote() << found.Describe();
        QVERIFY2(found.LooksDrawn(minimum),
                 qPrintable(found.Describe() + QLatin1Char('\n') + app.Output()));
        QVERIFY(app.IsRunning());
    }

private:
    // Starts the window manager or the compositor the row asks for and points
    // the program's environment at it; the error when it cannot.
    static QString StartDesktop(Desktop desktop, const QTemporaryDir& dir, CChild& shell,
                                QProcessEnvironment& env) {
        if (desktop == Desktop::WindowManager) {
            const QString openbox = qEnvironmentVariable("ZQ3_OPENBOX");
            if (!QFileInfo(openbox).isExecutable())
                return QStringLiteral("openbox is missing: ./scripts/install-deps.sh installs it");
            const QString ready = dir.filePath(QStringLiteral("openbox-ready"));
            if (!shell.Start(openbox,
                             {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                              QStringLiteral("touch ") + ready},
                             env) ||
                !WaitForFile(ready, 10000))
                return QStringLiteral("openbox did not start\n") + shell.Output();
        } else if (desktop == Desktop::Wayland) {
            const QString weston = qEnvironmentVariable("ZQ3_WESTON");
            if (!QFileInfo(weston).isExecutable())
                return QStringLiteral("weston is missing: ./scripts/install-deps.sh installs it");
            // No panel: its clock would change the screen on its own.
            const QString ini = dir.filePath(QStringLiteral("weston.ini"));
            QFile config(ini);
            if (!config.open(QIODevice::WriteOnly) ||
                config.write("[shell]\npanel-position=none\n") <= 0)
                return QStringLiteral("cannot write ") + ini;
            config.close();
            // Its X11 backend follows the pointer by relative motion and learns where
            // it is when it enters the output's window: the pointer rests outside
            // the output, so that each click enters it anew.
            const QSize size = QGuiApplication::primaryScreen()->size() - QSize(24, 24);
            const QString socket = QStringLiteral("zq3-questions");
            if (!shell.Start(weston,
                             {QStringLiteral("--backend=x11-backend.so"),
                              QStringLiteral("--use-pixman"), QStringLiteral("--config=") + ini,
                              QStringLiteral("--idle-time=0"), QStringLiteral("--socket=") + socket,
                              QStringLiteral("--width=%1").arg(size.width()),
                              QStringLiteral("--height=%1").arg(size.height())},
                             env) ||
                !WaitForFile(
                    env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QLatin1Char('/') + socket,
                    10000))
                return QStringLiteral("weston did not start\n") + shell.Output();
            env.remove(QStringLiteral("DISPLAY"));
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   desktop == Desktop::Wayland ? QStringLiteral("wayland") : QStringLiteral("xcb"));
        return QString();
    }

    // The grab, kept beside the test's binary for a look.
    static void SaveShot(const QImage& shot) {
        const QString folder = QCoreApplication::applicationFilePath() + QStringLiteral("-shots");
        QDir().mkpath(folder);
        QString name = QString::fromUtf8(QTest::currentDataTag()).toLower();
        name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
        shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

int main(int argc, char** argv) { return RunTestOnXvfb<QuestionsOnScreenTest>(argc, argv); }
#include "tst_questions_on_screen.moc"
