// A restart continues from the resume records of the last run: after Close and
// after SIGKILL the data already on the disk is not read again, and the download
// ends with the same files. A record that does not fit (damaged, another
// payload's, another folder's, files changed after it) ends in a full check and
// the same files. Bytes read are the process's own reads from the disk
// (/proc/PID/io read_bytes), with the payload dropped from the page cache
// before the restart, so that a check cannot hide in it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libtorrent/torrent_info.hpp>

#include <QRandomGenerator>

#include "engine/ResumeRecord.h"
#include "tests/e2e/E2eFixture.h"

namespace {

// Big enough that reading them back is seen, small enough for a test: 41 MiB.
constexpr qint64 kSizes[5] = {12 << 20, 12 << 20, 10 << 20, 6 << 20, (1 << 20) + 12345};

// Bytes the process has read from the disk itself; pages found in the cache do
// not count. -1 when unknown.
qint64 DiskReadBytes(qint64 nPid) {
    const QList<QByteArray> lines = ReadFile(QStringLiteral("/proc/%1/io").arg(nPid)).split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith("read_bytes: ")) return line.mid(12).toLongLong();
    return -1;
}

qint64 BytesOnDisk(const QString& path) {
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : 0;
}

// Writes the files in the folder out and drops them from the page cache: a
// later read of them goes to the disk.
void DropFromCache(const QString& folder) {
    for (const QString& name : kFiles) {
        const int fd =
            open(QFile::encodeName(folder + "/" + name).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

qint64 PayloadOnDisk(const QString& folder) {
    qint64 nBytes = 0;
    for (const QString& name : kFiles) nBytes += BytesOnDisk(folder + "/" + name);
    return nBytes;
}

void FlipByte(const QString& path, qint64 nOffset) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(nOffset));
    char c = 0;
    QVERIFY(f.getChar(&c));
    QVERIFY(f.seek(nOffset));
    QVERIFY(f.putChar(char(c ^ 0x40)));
}

// Waits until the progress bar shows at least nPercent.
bool WaitProgress(AppRun& app, int nPercent, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        const auto line = app.WaitLine("PROGRESS\t", int(ms - t.elapsed()));
        if (!line) return false;
        if (line->section('\t', 1).toInt() >= nPercent) return true;
    }
    return false;
}

}  // namespace

class ResumeTest : public CE2eFixture {
    Q_OBJECT

    QStringList m_hashes;  // info-hash of each torrent, hex

    // The user's data folder of a run folder (resume records).
    static QString DataDir(const QString& runDir) { return runDir + "/data"; }
    QString RecordOf(const QString& runDir, int nFile) const {
        return DataDir(runDir) + "/ZQ3Downloader/" + m_hashes[nFile] + ".resume";
    }
    static QProcessEnvironment Env(const QString& runDir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", DataDir(runDir));
        return env;
    }

    // One peer at 3 MB/s, so that a stop lands where the progress says: the web
    // seed would send each of its short range requests at once, and a progress
    // tick could then pass from the middle of the payload to its end.
    bool StartPacedSwarm() {
        return StartSwarm({"--peers", "1", "--no-webseed", "--rate", "3000000"});
    }

    // Downloads into the run folder until the progress shows nPercent (by default
    // some of the second file is there), then ends the program: Close, or SIGKILL.
    // Close takes two seconds, in which the download would go on, perhaps to its
    // end: the swarm is held meanwhile.
    void RunAndStop(const QString& runDir, bool bKill, int nPercent = 45) {
        AppRun app(runDir, Args(runDir, {"--start"}), Env(runDir));
        QVERIFY2(WaitProgress(app, nPercent, 60000), qPrintable(app.Tail()));
        if (bKill) {
            app.Kill();
            QCOMPARE(app.WaitExit(), -2);
        } else {
            QVERIFY(HoldSwarm(true));
            app.Send("close");
            QCOMPARE(app.WaitExit(), 0);
            QVERIFY(HoldSwarm(false));
        }
        QVERIFY(QFile::exists(RecordOf(runDir, 0)));
        QVERIFY2(!app.Lines().contains("STATUS\t下载状态：下载完成"), qPrintable(app.Tail()));
    }

    // Runs to the install question (Yes) and the program's end; the files are the
    // payload's. (Files there from the start are not complete when they appear.)
    void RunToEnd(AppRun& app, const QString& folder) {
        QVERIFY2(app.WaitLine("STATUS\t下载状态：下载完成", 90000), qPrintable(app.Tail()));
        QVERIFY(app.WaitLine(kInstallQuestion, 10000));
        QCOMPARE(app.WaitExit(), 0);
        VerifyFilesIdentical(folder);
    }

    // Restarts in the folder and returns what was read from the disk until the
    // download went on.
    qint64 RestartUntilDownloading(AppRun& app, const QString& folder) {
        QElapsedTimer t;
        t.start();
        if (!app.WaitLine("STATUS\t下载状态：下载中", 60000)) return -1;
        const qint64 nRead = DiskReadBytes(app.Pid());
        qInfo("downloading %lld ms after the start; %lld bytes read from the disk, %lld on it",
              t.elapsed(), nRead, PayloadOnDisk(folder));
        return nRead;
    }

private Q_SLOTS:
    void initTestCase() {
        m_source = m_root.path() + "/source";
        m_torrents = m_root.path() + "/torrents";
        m_state = m_root.path() + "/swarm";
        QVERIFY(QDir().mkpath(m_source));
        for (int i = 0; i < kFiles.size(); ++i) {
            QByteArray data(kSizes[i], Qt::Uninitialized);
            QRandomGenerator(quint32(26 + i))
                .fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
            QVERIFY(WriteFile(m_source + "/" + kFiles[i], data));
        }
        QCOMPARE(QProcess::execute(qEnvironmentVariable("ZQ3_DEPLOY"),
                                   {"metainfo", "--payload", m_source, "--tracker",
                                    "http://127.0.0.1:6969/announce", "--webseed",
                                    "http://127.0.0.1:8080/", "--out", m_torrents}),
                 0);
        for (int n = 1051; n <= 1055; ++n) {
            const lt::torrent_info ti(
                QString("%1/%2.torrent").arg(m_torrents).arg(n).toStdString());
            const lt::sha1_hash hash = ti.info_hashes().v1;
            m_hashes << QString::fromLatin1(QByteArray(hash.data(), int(hash.size())).toHex());
        }
    }
    void cleanup() { StopSwarm(); }

    void restartReadsNothingAgain_data() {
        QTest::addColumn<bool>("kill");
        QTest::newRow("after Close") << false;
        QTest::newRow("after SIGKILL") << true;
    }
    void restartReadsNothingAgain() {
        QFETCH(bool, kill);
        QVERIFY(StartPacedSwarm());
        const QString runDir = NewRunDir();
        const QString folder = runDir + "/下载";
        // Most of the payload on the disk: a check would read all of it, and the
        // program's own reads are small beside it.
        CHECKED(RunAndStop(runDir, kill, 75));
        DropFromCache(folder);
        const qint64 nOnDisk = PayloadOnDisk(folder);
        QVERIFY(nOnDisk > (28 << 20));

        AppRun again(runDir, Args(runDir, {"--start"}), Env(runDir));
        const qint64 nRead = RestartUntilDownloading(again, folder);
        QVERIFY2(nRead >= 0, qPrintable(again.Tail()));
        // A check reads all of it. The program's own files may come from the disk
        // too when the machine is busy (1.6 MB has been seen): a tenth is the bound.
        QVERIFY2(nRead * 10 < nOnDisk, qPrintable(QString("%1 of %2").arg(nRead).arg(nOnDisk)));
        QVERIFY(!again.Lines().contains("STATUS\t下载状态：校验中"));
        CHECKED(RunToEnd(again, folder));
    }

    // Each record that does not fit makes the torrent check its data (seen in
    // what is read from the disk), and the files end identical: a changed piece
    // is never taken as done.
    void misfitRecordEndsInACheck_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("file");  // the file whose torrent must check
        QTest::newRow("a damaged record") << "damaged" << 0;
        QTest::newRow("another payload's record") << "other payload" << 0;
        QTest::newRow("a file changed after the record") << "changed" << 0;
        QTest::newRow("a file truncated") << "truncated" << 0;
        QTest::newRow("a file changed a while after a kill") << "changed after kill" << 1;
        QTest::newRow("another folder") << "other folder" << 0;
    }
    void misfitRecordEndsInACheck() {
        QFETCH(QString, damage);
        QFETCH(int, file);
        QVERIFY(StartPacedSwarm());
        const QString runDir = NewRunDir();
        QString folder = runDir + "/下载";
        const bool bKill = damage == "changed after kill";
        CHECKED(RunAndStop(runDir, bKill));

        const QString target = folder + "/" + kFiles[file];
        QStringList args = Args(runDir, {"--start"});
        if (damage == "damaged") {
            CHECKED(FlipByte(RecordOf(runDir, 0), QFileInfo(RecordOf(runDir, 0)).size() / 2));
        } else if (damage == "other payload") {
            QVERIFY(QFile::remove(RecordOf(runDir, 0)));
            QVERIFY(QFile::copy(RecordOf(runDir, 1), RecordOf(runDir, 0)));
        } else if (damage == "changed") {
            CHECKED(FlipByte(target, kSizes[file] / 2));
        } else if (damage == "truncated") {
            QVERIFY(QFile::resize(target, kSizes[file] / 2));
        } else if (damage == "changed after kill") {
            // Later than the program's own writes may have reached the file.
            QTest::qWait(int(kWritingSlackMs) + 2000);
            CHECKED(FlipByte(target, 0));
        } else if (damage == "other folder") {
            const QString other = runDir + "/别处";
            QCOMPARE(QProcess::execute("cp", {"-a", folder, other}), 0);
            QVERIFY(QDir(folder).removeRecursively());
            folder = other;
            args = QStringList{"--torrents", m_torrents, "--folder", other,
                               "--continue", "no",       "--start"};
        }
        DropFromCache(folder);
        const qint64 nTarget = BytesOnDisk(folder + "/" + kFiles[file]);

        AppRun again(runDir, args, Env(runDir));
        const qint64 nRead = RestartUntilDownloading(again, folder);
        QVERIFY2(nRead >= 0, qPrintable(again.Tail()));
        QVERIFY2(nRead * 2 >= nTarget, qPrintable(QString("%1 of %2").arg(nRead).arg(nTarget)));
        CHECKED(RunToEnd(again, folder));
    }
};

QTEST_MAIN(ResumeTest)
#include "tst_resume.moc"
