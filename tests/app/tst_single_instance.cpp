// One copy per user session: a second real process shows its message and ends,
// the first keeps running, and a new copy starts once the first has ended. The
// marker lives only in a folder of the user's own, so nothing another user puts
// anywhere, and nothing that stands at the marker's name, lets two copies run
// side by side or keeps the user's copy from starting.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/PrivateMounts.h"
#include "tests/TestFiles.h"

namespace {

const QString kMarker = QStringLiteral("ZQ3Downloader.version.1.0.0.2.lock");
const QString kRefused = QStringLiteral("QUESTION\tZQ3Downloader\t不能重复开启下载器!\t48\nENDED\n");
const uid_t kOtherUser = 65534;

// A private mount namespace lets the test hide the machine's /run/user.
bool g_bPrivateMounts = false;

bool Chmod(const QString& path, mode_t mode) { return chmod(QFile::encodeName(path).constData(), mode) == 0; }
bool GiveToOtherUser(const QString& path) {
    return lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

// The type and owner of what stands at path, without following a link.
struct stat Entry(const QString& path) {
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) st.st_mode = 0;
    return st;
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_sessionA, m_sessionB;
    bool m_bRunUserHidden = false;

    // Starts a copy in the user session whose runtime folder is `runtimeDir`
    // (empty: the environment does not name one).
    QProcess* StartCopy(const QString& runtimeDir, QStringList args = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (runtimeDir.isEmpty()) env.remove("XDG_RUNTIME_DIR");
        else env.insert("XDG_RUNTIME_DIR", runtimeDir);
        return StartCopy(env, args);
    }
    QProcess* StartCopy(const QProcessEnvironment& env, const QStringList& args) {
        auto* p = new QProcess(this);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(qEnvironmentVariable("ZQ3_PROBE"), args);
        return p;
    }

    // Reads the copy's output until `marker` appears, it ends, or 20 s pass.
    static QString WaitFor(QProcess* p, const QString& marker) {
        QString out;
        QElapsedTimer timer;
        timer.start();
        while (!out.contains(marker) && timer.elapsed() < 20000) {
            if (p->state() == QProcess::NotRunning) {
                out += QString::fromUtf8(p->readAllStandardOutput());
                break;
            }
            p->waitForReadyRead(200);
            out += QString::fromUtf8(p->readAllStandardOutput());
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase() {
        // Without a /run/user of the machine's, the runtime folder is only ever
        // the one a test names or makes.
        m_bRunUserHidden =
            g_bPrivateMounts && (!QFileInfo::exists(QStringLiteral("/run/user")) ||
                                 mount("tmpfs", "/run/user", "tmpfs", 0, "mode=0755") == 0);
    }

    void secondCopyIsRefusedUntilTheFirstEnds() {
        QProcess* first = StartCopy(m_sessionA.path(), {"--stay"});
        QVERIFY(WaitFor(first, "WINDOW").contains("WINDOW"));

        QProcess* second = StartCopy(m_sessionA.path());
        QVERIFY(second->waitForFinished(20000));
        const QString out = QString::fromUtf8(second->readAllStandardOutput());
        QCOMPARE(out, kRefused);
        QCOMPARE(second->exitCode(), 0);

        QCOMPARE(first->state(), QProcess::Running);  // the first copy is left alone
        QVERIFY(first->readAllStandardOutput().isEmpty());

        // Another user session has a marker of its own.
        QProcess* other = StartCopy(m_sessionB.path());
        QVERIFY(WaitFor(other, "WINDOW").startsWith("WINDOW"));
        QVERIFY(other->waitForFinished(10000));

        first->kill();  // however the first ends, the kernel drops its marker
        QVERIFY(first->waitForFinished(10000));
        QProcess* third = StartCopy(m_sessionA.path());
        QVERIFY(WaitFor(third, "WINDOW").startsWith("WINDOW"));
        QVERIFY(third->waitForFinished(10000));
    }

    // The marker is found at the same place whether or not the environment names
    // the user's runtime folder: a copy started without it is refused while one
    // started with it runs.
    void sameMarkerWithAndWithoutRuntimeDir() {
        const QString userRun = QStringLiteral("/run/user/%1").arg(geteuid());
        if (!QFileInfo(userRun).isDir() && !(QDir().mkpath(userRun) && Chmod(userRun, 0700)))
            QSKIP("no runtime folder for this user, and none can be made");
        auto cleanup = qScopeGuard([&] {
            if (m_bRunUserHidden) QDir(userRun).removeRecursively();
        });
        QProcess* first = StartCopy(userRun, {"--stay"});
        QVERIFY(WaitFor(first, "WINDOW").contains("WINDOW"));
        QProcess* second = StartCopy(QString());
        QVERIFY(second->waitForFinished(20000));
        QVERIFY(QString::fromUtf8(second->readAllStandardOutput()).contains("不能重复开启下载器!"));
        first->kill();
        QVERIFY(first->waitForFinished(10000));
    }

    // No runtime folder of the user's own: the marker goes to the user's cache
    // folder, never to a folder others can write. Each row plants something
    // where another user (or a stale setup) could; the first copy always runs,
    // the second is always refused, and nothing planted is written through.
    void markerOutsideTheRuntimeFolder_data() {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<bool>("cacheHomeSet");  // XDG_CACHE_HOME names the cache folder
        QTest::newRow("another user's marker in the shared temp folder")
            << "temp: other user's marker" << false;
        QTest::newRow("a link at the marker's name in the shared temp folder") << "temp: link" << false;
        QTest::newRow("the named runtime folder is another user's, with their marker")
            << "runtime: other user's folder" << false;
        QTest::newRow("the named runtime folder is the user's but open to all, with another user's marker")
            << "runtime: open to all" << false;
        QTest::newRow("the named runtime folder is a link to another user's folder")
            << "runtime: link" << false;
        QTest::newRow("a link in place of the marker in the user's folder") << "cache: link" << false;
        QTest::newRow("a FIFO in place of the marker in the user's folder") << "cache: FIFO" << false;
        QTest::newRow("another user's file in place of the marker in the user's folder")
            << "cache: other user's file" << true;
    }
    void markerOutsideTheRuntimeFolder() {
        QFETCH(QString, plant);
        QFETCH(bool, cacheHomeSet);
        if (!m_bRunUserHidden && QFileInfo::exists(QStringLiteral("/run/user/%1").arg(geteuid())))
            QSKIP("this user's /run/user folder exists and cannot be hidden");

        QTemporaryDir home, shared, outside;
        // A folder every user may write, like /tmp, and one that belongs to another user.
        QVERIFY(Chmod(shared.path(), 01777));
        const QString foreign = outside.filePath(QStringLiteral("foreign"));
        QVERIFY(QDir().mkpath(foreign) && Chmod(foreign, 01777));
        const QString foreignFile = outside.filePath(QStringLiteral("foreign-file"));
        QVERIFY(WriteFile(foreignFile, "another user's data"));
        const bool bOtherUser = GiveToOtherUser(foreign) && GiveToOtherUser(foreignFile);
        if (!bOtherUser && (plant.contains(QLatin1String("other user")) || plant.startsWith(QLatin1String("runtime"))))
            QSKIP("no other user to give files to");
        const uid_t foreignOwner = Entry(foreignFile).st_uid;

        const QString cache = cacheHomeSet ? home.filePath(QStringLiteral("cache-home")) : home.filePath(QStringLiteral(".cache"));
        const QString folder = cache + QStringLiteral("/ZQ3Downloader");
        const QString marker = folder + QLatin1Char('/') + kMarker;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("TMPDIR"), shared.path());
        if (cacheHomeSet) env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);

        const QString where = plant.section(QLatin1Char(':'), 0, 0);
        const QString what = plant.section(QLatin1String(": "), 1);
        QString planted;  // what must be left as it was
        if (where == QLatin1String("temp")) {
            // Where a marker in the shared temp folder would be, with and without the user id.
            for (const QString& name : {kMarker, QStringLiteral("ZQ3Downloader.version.1.0.0.2.%1.lock").arg(geteuid())}) {
                planted = shared.filePath(name);
                if (what == QLatin1String("link")) {
                    QVERIFY(symlink(QFile::encodeName(foreignFile).constData(), QFile::encodeName(planted).constData()) == 0);
                } else {
                    QVERIFY(WriteFile(planted, QByteArray()));
                    QVERIFY(GiveToOtherUser(planted));
                }
            }
        } else if (where == QLatin1String("runtime")) {
            QString runtime = foreign;
            if (what == QLatin1String("open to all")) {
                runtime = home.filePath(QStringLiteral("run"));
                QVERIFY(QDir().mkpath(runtime) && Chmod(runtime, 0777));
            } else if (what == QLatin1String("link")) {
                runtime = home.filePath(QStringLiteral("run-link"));
                QVERIFY(symlink(QFile::encodeName(foreign).constData(), QFile::encodeName(runtime).constData()) == 0);
            }
            planted = runtime + QLatin1Char('/') + kMarker;
            QVERIFY(WriteFile(planted, QByteArray()));
            QVERIFY(GiveToOtherUser(planted));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        } else {
            // The user's own folder, with something at the marker's name.
            QVERIFY(QDir().mkpath(folder) && Chmod(folder, 0700));
            const QByteArray at = QFile::encodeName(marker);
            if (what == QLatin1String("link")) {
                QVERIFY(symlink(QFile::encodeName(foreignFile).constData(), at.constData()) == 0);
            } else if (what == QLatin1String("FIFO")) {
                QVERIFY(mkfifo(at.constData(), 0600) == 0);
            } else {
                QVERIFY(WriteFile(marker, QByteArray()));
                QVERIFY(GiveToOtherUser(marker));
            }
        }
        const struct stat plantedBefore = Entry(planted);

        QProcess* first = StartCopy(env, {"--stay"});
        QVERIFY(WaitFor(first, "WINDOW").contains("WINDOW"));
        auto stop = qScopeGuard([&] {
            first->kill();
            first->waitForFinished(10000);
        });
        QProcess* second = StartCopy(env, {});
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(second->readAllStandardOutput()), kRefused);
        QCOMPARE(first->state(), QProcess::Running);

        // The marker is a file of the user's own in the user's own folder.
        const struct stat folderSt = Entry(folder);
        QVERIFY(S_ISDIR(folderSt.st_mode));
        QCOMPARE(folderSt.st_uid, geteuid());
        QCOMPARE(folderSt.st_mode & 07777, mode_t(0700));
        const struct stat markerSt = Entry(marker);
        QVERIFY(S_ISREG(markerSt.st_mode));
        QCOMPARE(markerSt.st_uid, geteuid());
        // Nothing planted elsewhere was touched or written through.
        if (where != QLatin1String("cache")) {
            const struct stat plantedAfter = Entry(planted);
            QCOMPARE(plantedAfter.st_ino, plantedBefore.st_ino);
            QCOMPARE(plantedAfter.st_uid, plantedBefore.st_uid);
        }
        QCOMPARE(ReadFile(foreignFile), QByteArray("another user's data"));
        QCOMPARE(Entry(foreignFile).st_uid, foreignOwner);
    }
};

ZQ3_TEST_MAIN_WITH_PRIVATE_MOUNTS(SingleInstanceTest)
#include "tst_single_instance.moc"
