// A torrent after the first checks data already in the folder (a restart into a
// folder that holds some of the files): Start is ignored while the check runs
// and pauses again once the download goes on. The check is held open with a
// lease on the file, so that the program's status poll sees it whatever the
// machine's speed.
#include <fcntl.h>
#include <signal.h>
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
        const QString there = folder + "/" + kFiles[file];
        QByteArray data = ReadFile(m_source + "/" + kFiles[file]);
        if (!whole) data.truncate(data.size() / 2);
        QVERIFY(WriteFile(there, data));

        AppRun app(runDir, Args(runDir, {"--start"}));
        // Once the folder has been checked, the file in it is held; the first file
        // downloads meanwhile.
        QVERIFY(app.WaitLine("TIP\t启动成功", 30000));
        FileLease lease(there);
        QVERIFY(lease.Held());
        QVERIFY(app.WaitLine("STATUS\t下载状态：下载中", 30000));
        QVERIFY2(app.WaitLine("STATUS\t下载状态：校验中", 60000),
                 qPrintable(app.Lines().mid(app.Lines().size() - 12).join('\n')));
        QVERIFY(app.WaitLine("TIP\t正在校验文件[" + kFiles[file] + "]", 5000));
        QVERIFY(app.WaitLine("STATE\t4", 5000));
        app.Send("start");  // ignored while checking
        QTest::qWait(1500);
        QVERIFY(!app.Lines().contains("FACE\t138"));

        // The sources are held until the pause: the web seed sends the start of
        // each range request at once, which could finish the download first.
        QVERIFY(HoldSwarm(true));
        lease.Release();
        QVERIFY2(app.WaitLine("STATE\t1", 30000), qPrintable(app.Lines().mid(app.Lines().size() - 12).join('\n')));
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
