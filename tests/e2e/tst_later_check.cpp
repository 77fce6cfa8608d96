// A torrent after the first checks data already in the folder while it is the
// active one (a restart into a folder that holds the files before it and some
// of its own): Start is ignored while the check runs and pauses again once the
// download goes on. The check is held open with a lease on the file, so that the
// program's status poll sees it whatever the machine's speed.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "tests/e2e/E2eFixture.h"

namespace {

// A write lease on a file: every open of it, by any process, waits until the
// lease is released (at most the kernel's lease-break time, 45 s). The file must
// be this user's and open nowhere else.
class FileLease {
public:
    explicit FileLease(const QString& path)
        : m_fd(open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
        if (m_fd >= 0 && fcntl(m_fd, F_SETLEASE, F_WRLCK) != 0) Release();
    }
    ~FileLease() { Release(); }
    FileLease(const FileLease&) = delete;
    FileLease& operator=(const FileLease&) = delete;
    bool Held() const { return m_fd >= 0; }
    void Release() {
        if (m_fd < 0) return;
        fcntl(m_fd, F_SETLEASE, F_UNLCK);
        close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Waits (at most ms) until a file is closed after writing.
bool WaitClosedAfterWrite(int fdNotify, int ms) {
    QElapsedTimer t;
    t.start();
    char buffer[4096];
    while (t.elapsed() < ms) {
        if (read(fdNotify, buffer, sizeof buffer) > 0) return true;
        QTest::qWait(5);
    }
    return false;
}

}  // namespace

class LaterCheckTest : public CE2eFixture {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // The kernel tells the lease holder that an open waits by SIGIO; the
        // lease is released on the test's own schedule.
        signal(SIGIO, SIG_IGN);
        Init();
    }
    void cleanup() { StopSwarm(); }

    void startPausesAfterTheCheck_data() {
        QTest::addColumn<int>("file");    // the file the folder holds already (0..4)
        QTest::addColumn<bool>("whole");  // all of it, or its first half
        QTest::newRow("the second file, half of it") << 1 << false;
        QTest::newRow("the third file, all of it") << 2 << true;
        QTest::newRow("the fourth file, half of it") << 3 << false;
    }
    void startPausesAfterTheCheck() {
        QFETCH(int, file);
        QFETCH(bool, whole);
        // Slow sources, so that there is a download to pause after the check.
        QVERIFY(StartSwarm({"--peers", "2", "--rate", "12000"}));
        const QString runDir = NewRunDir();
        const QString folder = runDir + "/下载";
        for (int i = 0; i < file; ++i) QVERIFY(QFile::copy(m_source + "/" + kFiles[i], folder + "/" + kFiles[i]));
        const QString there = folder + "/" + kFiles[file];
        QByteArray data = ReadFile(m_source + "/" + kFiles[file]);
        if (!whole) data.truncate(data.size() / 2);
        QVERIFY(WriteFile(there, data));

        // The file is held once the folder has been checked (the check opens it for
        // writing) and before the torrents are added, which waits for the start
        // request while the sources are held.
        const int fdNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(fdNotify >= 0);
        QVERIFY(inotify_add_watch(fdNotify, QFile::encodeName(there).constData(), IN_CLOSE_WRITE) >= 0);
        QVERIFY(HoldSwarm(true));
        AppRun app(runDir, Args(runDir, {"--start"}));
        const bool bChecked = WaitClosedAfterWrite(fdNotify, 30000);
        close(fdNotify);
        QVERIFY(bChecked);
        FileLease lease(there);
        QVERIFY(lease.Held());
        QVERIFY(HoldSwarm(false));
        QVERIFY(app.WaitLine("TIP\t启动成功", 30000));
        // The sources are held until the pause: the files after it could
        // otherwise finish before the check has ended.
        QVERIFY(HoldSwarm(true));
        QVERIFY2(app.WaitLine("TIP\t正在校验文件[" + kFiles[file] + "]", 60000), qPrintable(app.Tail(12)));
        // Checking, as the last state the window shows (the files before it may
        // have shown it already).
        auto lastState = [&] {
            const QStringList states = app.Lines().filter(QRegularExpression("^STATE\t"));
            return states.isEmpty() ? QString() : states.last();
        };
        QTRY_COMPARE_WITH_TIMEOUT(lastState(), QStringLiteral("STATE\t4"), 5000);
        app.Send("start");  // ignored while checking
        QTest::qWait(1500);
        QVERIFY(!app.Lines().contains("FACE\t138"));

        lease.Release();
        QVERIFY2(app.WaitLine("STATE\t1", 30000), qPrintable(app.Tail(12)));
        app.Send("start");  // pauses
        QVERIFY(app.WaitLine("FACE\t138", 5000));
        QVERIFY(app.WaitLine("PAUSED\t1", 5000));
        QVERIFY(HoldSwarm(false));
        app.Send("start");  // continues
        QVERIFY(app.WaitLine("FACE\t135", 5000));
        QVERIFY(app.WaitLine("PAUSED\t0", 5000));
        CHECKED(RunToInstallQuestion(app, folder));
    }
};

QTEST_MAIN(LaterCheckTest)
#include "tst_later_check.moc"
