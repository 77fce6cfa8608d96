// The whole download against a real local swarm (opentracker, nginx, aria2 peers)
// with a tiny deployment: the application runs as its own process with a
// scripted user (harness.cpp), in this test's loopback-only namespace.
#include <sys/mount.h>

#include "tests/PrivateMounts.h"
#include "tests/e2e/E2eFixture.h"

namespace {

// Mounts are made in a mount namespace of this test's own (entered in main).
bool g_bPrivateMounts = false;

}  // namespace

class DownloadTest : public CE2eFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Init(); }
    void cleanup() { StopSwarm(); }

    // Start → folder → start page → five files → completion → one success page →
    // paused → one question → Yes: two log lines, the setup program opened, exit 0.
    void downloadAndInstall() {
        QVERIFY(StartSwarm({"--peers", "2"}));
        const QString runDir = NewRunDir();
        AppRun app(runDir, Args(runDir, {"--start"}));
        QVERIFY(app.WaitLine("Q\t\t设置下载保存的路径"));
        CHECKED(RunToInstallQuestion(app, runDir + "/下载"));
        CHECKED(VerifyLaunched(app, runDir));

        // The start page is the first notification (the web panel asks for its
        // links page on its own).
        const QStringList log = AccessLog().filter(QRegularExpression("^GET /download/"));
        QVERIFY(!log.isEmpty());
        QVERIFY2(log.first().startsWith("GET /download/downloader_start.html 200 \"open url session\""),
                 qPrintable(log.first()));
        QCOMPARE(AccessCount("/download/downloader_start.html"), 1);
        QCOMPARE(AccessCount("/download/downloader_success.html"), 1);
        QVERIFY(app.Lines().contains("TIP\t启动成功"));
        QVERIFY(app.Lines().contains("FACE\t135"));

        // A second run in the same folder finds everything there: it checks (or
        // completes at once) and ends the same way. The folder is remembered.
        AppRun again(runDir, Args(runDir, {"--start"}));
        QVERIFY(again.WaitLine("Q\tZQ3Downloader\t上次下载保存路径“" + runDir + "/下载/”，是否继续上次下载？"));
        CHECKED(RunToInstallQuestion(again, runDir + "/下载"));
        CHECKED(VerifyLaunched(again, runDir, 2));
    }

    // With part of the data there, the download continues from it: the web seed
    // (the only source here) is not asked for the complete first file again.
    void continuesFromPartialData() {
        QVERIFY(StartSwarm({"--peers", "0"}));
        const QString runDir = NewRunDir();
        const QString folder = runDir + "/下载";
        QVERIFY(QFile::copy(m_source + "/" + kFiles[0], folder + "/" + kFiles[0]));
        QByteArray half = ReadFile(m_source + "/" + kFiles[1]);
        half.truncate(half.size() / 2);
        QFile part(folder + "/" + kFiles[1]);
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write(half);
        part.close();
        AppRun app(runDir, Args(runDir, {"--start", "--install", "no"}));
        CHECKED(RunToInstallQuestion(app, folder));
        QVERIFY(app.WaitLine("FACE\t141", 5000));
        QCOMPARE(AccessCount("/" + kFiles[0]), 0);
        QVERIFY(AccessCount("/" + kFiles[1]) > 0);
    }

    // No at the question: the install face. A later Start checks the setup program
    // first: a changed or missing one is not run (no log, the window stays); its
    // data is checked and fetched again, and the question comes again. The real
    // one launches.
    void declineThenInstallLater() {
        QVERIFY(StartSwarm({"--peers", "1"}));
        const QString runDir = NewRunDir();
        const QString setup = runDir + "/下载/ZQ3_Full_Setup.exe";
        AppRun app(runDir, Args(runDir, {"--start", "--install", "no"}));
        CHECKED(RunToInstallQuestion(app, runDir + "/下载"));
        QVERIFY(app.WaitLine("FACE\t141", 5000));
        QCOMPARE(app.Lines().filter(QRegularExpression("^STATE\t")).last(), "STATE\t5");
        QVERIFY(!QFile::exists(runDir + "/ZQ3Downloader.log"));

        const QByteArray good = ReadFile(setup);
        QByteArray bad = good;
        bad[bad.size() / 2] = char(bad[bad.size() / 2] ^ 0x01);
        const QString kRefused = QStringLiteral("Q\tZQ3Downloader\t安装程序校验失败，正在重新下载，完成后将再次提示安装。");
        for (const QString& damage : {QStringLiteral("changed"), QStringLiteral("missing")}) {
            if (damage == "changed") {
                QFile f(setup);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(bad);
            } else {
                QVERIFY(QFile::remove(setup));
            }
            app.Send("start");
            QVERIFY(app.WaitLine("FACE\t135", 10000));  // not left on a dead face
            QVERIFY2(app.WaitLine(kRefused, 10000), qPrintable(damage));
            QVERIFY(!QFile::exists(runDir + "/ZQ3Downloader.log"));
            QVERIFY(!app.Lines().join('\n').contains("OPEN\t"));
            QVERIFY(!app.Exited());
            // Fetched again and offered again.
            QVERIFY2(app.WaitLine(kInstallQuestion, 60000), qPrintable(damage));
            QVERIFY(app.WaitLine("FACE\t141", 5000));
            QCOMPARE(ReadFile(setup), good);
        }
        app.Send("start");
        CHECKED(VerifyLaunched(app, runDir, 1, 3));
    }

    // A setup program the desktop cannot start: the log lines are written, the
    // message names the file and the folder, the window stays with the install
    // face, and a second try goes the same way. Then one that starts closes it.
    void installerThatCannotStart() {
        QVERIFY(StartSwarm({"--peers", "1"}));
        const QString runDir = NewRunDir();
        const QString folder = runDir + "/下载/";
        AppRun app(runDir, Args(runDir, {"--start", "--launch", "fail"}));
        CHECKED(RunToInstallQuestion(app, runDir + "/下载"));
        const QString kCannot = QStringLiteral("Q\tZQ3Downloader\t无法启动安装程序：ZQ3_Full_Setup.exe\\n保存路径：") + folder;
        QVERIFY(app.WaitLine("OPEN\t" + folder + "ZQ3_Full_Setup.exe", 10000));
        QVERIFY(app.WaitLine("FACE\t141", 5000));
        QVERIFY(app.WaitLine(kCannot, 10000));
        QTest::qWait(1500);
        QVERIFY(!app.Exited());
        app.Send("start");
        QVERIFY(app.WaitLine("OPEN\t" + folder + "ZQ3_Full_Setup.exe", 10000));
        QVERIFY(app.WaitLine(kCannot, 10000));
        QVERIFY(!app.Exited());
        const QByteArray line = "====> Install command: \r\n" + (folder + "ZQ3_Full_Setup.exe").toUtf8() + "\r\n";
        QCOMPARE(ReadFile(runDir + "/ZQ3Downloader.log"), line + line);
        app.Send("close");
        QCOMPARE(app.WaitExit(10000), 0);
    }

    // While the setup program is being started the installing texts show, Close
    // asks first and No keeps the window; the launch then closes it.
    void quitWhileInstalling() {
        QVERIFY(StartSwarm({"--peers", "1"}));
        const QString runDir = NewRunDir();
        AppRun app(runDir, Args(runDir, {"--start", "--launch", "hold", "--quit", "no"}));
        CHECKED(RunToInstallQuestion(app, runDir + "/下载"));
        QVERIFY(app.WaitLine("OPEN\t", 10000));
        QVERIFY(app.WaitLine("TIP\t客户端安装中", 5000));
        app.Send("close");
        QVERIFY(app.WaitLine(QStringLiteral("Q\t退出提示\t客户端正在安装，您是否确定要退出？"), 5000));
        QTest::qWait(2500);
        QVERIFY(!app.Exited());
        app.Send("launch ok");
        QCOMPARE(app.WaitExit(10000), 0);
    }

    // Each source alone is enough.
    void eachSourceAlone_data() {
        QTest::addColumn<QStringList>("swarm");
        QTest::newRow("web seed only") << QStringList{"--peers", "0"};
        QTest::newRow("peers only") << QStringList{"--peers", "2", "--no-webseed"};
        QTest::newRow("tracker down") << QStringList{"--peers", "1", "--no-tracker"};
        QTest::newRow("pages answer 500") << QStringList{"--peers", "1", "--page-status", "500"};
    }
    void eachSourceAlone() {
        QFETCH(QStringList, swarm);
        QVERIFY(StartSwarm(swarm));
        const QString runDir = NewRunDir();
        AppRun app(runDir, Args(runDir, {"--start"}));
        CHECKED(RunToInstallQuestion(app, runDir + "/下载"));
        CHECKED(VerifyLaunched(app, runDir));
        if (swarm.contains("--no-webseed"))  // the web seed is asked but serves nothing
            for (const QString& line : AccessLog())
                QVERIFY2(!line.contains("ZQ3_Full_Setup") || line.contains(" 404 "), qPrintable(line));
    }

    // Pause holds the whole session and the detail line keeps refreshing;
    // continue finishes the download.
    void pauseAndContinue() {
        QVERIFY(StartSwarm({"--peers", "1", "--rate", "40000"}));
        const QString runDir = NewRunDir();
        AppRun app(runDir, Args(runDir, {"--start"}));
        QVERIFY(app.WaitLine("STATUS\t下载状态：下载中", 30000));
        app.Send("start");
        QVERIFY(app.WaitLine("FACE\t138", 5000));
        QVERIFY(app.WaitLine("PAUSED\t1", 5000));
        QVERIFY(app.WaitLine("STATUS\t下载状态：暂停中", 5000));
        QVERIFY(app.WaitLine("TIP\t已下载", 5000));  // refreshed while paused
        app.Send("start");
        QVERIFY(app.WaitLine("FACE\t135", 5000));
        QVERIFY(app.WaitLine("PAUSED\t0", 5000));
        QVERIFY(app.WaitLine("STATUS\t下载状态：下载中", 5000));
        CHECKED(RunToInstallQuestion(app, runDir + "/下载"));
    }

    // With no web server at all, Start still starts and the download completes.
    void notificationServerDown() {
        QVERIFY(StartSwarm({"--peers", "1", "--no-webseed"}));
        QProcess::execute("bash", {"-c", "kill $(cat '" + m_state + "/nginx/master.pid')"});
        const QString runDir = NewRunDir();
        AppRun app(runDir, Args(runDir, {"--start"}));
        QVERIFY(app.WaitLine("TIP\t启动成功", 30000));
        CHECKED(RunToInstallQuestion(app, runDir + "/下载"));
    }

    // An error in the middle of the download: the disk fills up in the middle of
    // a file, or the folder goes (removed, or its disk unplugged) once some files
    // are complete. The download stops with a message, the data written so far is
    // intact, and once there is room again Continue completes it; or the download
    // moves to another folder and completes there, what was not there to move
    // fetched again.
    void errorInTheMiddle_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QStringList>("errorFolders");  // chosen after the error, in order
        QTest::addColumn<QString>("refusal");           // the message for the first, if refused
        QTest::newRow("free space, then Continue") << "disk full" << QStringList() << QString();
        QTest::newRow("another folder") << "disk full" << QStringList{"新文件夹"} << QString();
        QTest::newRow("a plain file, then another folder")
            << "disk full" << QStringList{"文件", "新文件夹"} << QStringLiteral("该路径不是文件夹");
        QTest::newRow("folder removed while downloading, answer Yes, pick a new folder")
            << "folder removed" << QStringList{"新文件夹"} << QString();
    }
    void errorInTheMiddle() {
        QFETCH(QString, cause);
        QFETCH(QStringList, errorFolders);
        QFETCH(QString, refusal);
        const bool bDiskFull = cause == "disk full";
        if (bDiskFull && !g_bPrivateMounts) QSKIP("no private mount namespace");
        QVERIFY(StartSwarm({"--peers", "1", "--rate", "30000"}));
        const QString runDir = NewRunDir();
        const QString folder = runDir + "/下载";
        const QByteArray dir = QFile::encodeName(folder);
        if (bDiskFull) QVERIFY(mount("tmpfs", dir.constData(), "tmpfs", 0, "size=1m") == 0);
        auto unmount = qScopeGuard([&] {
            if (bDiskFull) umount2(dir.constData(), MNT_DETACH);
        });
        QVERIFY(WriteFile(runDir + "/文件", "not a folder"));
        QStringList args = Args(runDir, {"--start"});
        for (const QString& name : errorFolders) args << "--error-folder" << runDir + "/" + name;

        AppRun app(runDir, args);
        QVERIFY(app.WaitLine("STATUS\t下载状态：下载中", 30000));
        QElapsedTimer t;
        t.start();
        if (bDiskFull) {
            // Something else takes the rest of the disk.
            QFile filler(folder + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(64 * 1024, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        } else {
            // Two files complete, the third on its way.
            QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(folder + "/" + kFiles[2]); }, 60000),
                     qPrintable(app.Tail()));
            t.start();
            QVERIFY(QDir(folder).removeRecursively());
        }
        const QString kError = bDiskFull ? QStringLiteral("Q\tZQ3Downloader\t下载出错：磁盘空间不足")
                                         : QStringLiteral("Q\tZQ3Downloader\t下载出错：保存路径不存在");
        const auto error = app.WaitLine(kError, 60000);
        QVERIFY2(error, qPrintable(app.Tail(10)));
        qInfo("the message came %lld ms after the %s", t.elapsed(), qPrintable(cause));
        QVERIFY2(error->contains(folder), qPrintable(*error));
        QVERIFY(app.Lines().contains("FACE\t138"));
        if (bDiskFull)
            for (const QString& name : kFiles)
                QVERIFY2(PartialFileIntact(ReadFile(folder + "/" + name), ReadFile(m_source + "/" + name)),
                         qPrintable(name));

        if (errorFolders.isEmpty()) {
            QVERIFY(QFile::remove(folder + "/filler"));
            app.Send("start");  // Continue
            QVERIFY(app.WaitLine("FACE\t135", 5000));
            CHECKED(RunToInstallQuestion(app, folder));
            return;
        }
        if (!refusal.isEmpty())
            QVERIFY(app.WaitLine("Q\tZQ3Downloader\t无法使用保存路径“" + runDir + "/" + errorFolders[0] +
                                 "/”：" + refusal, 10000));
        // What was downloaded moves over and the download goes on there.
        const QString other = runDir + "/" + errorFolders.last();
        QVERIFY(app.WaitLine("TIP\t正在把已下载的文件移到“" + other + "/”……", 10000));
        QVERIFY(app.WaitLine("FACE\t135", 10000));
        CHECKED(RunToInstallQuestion(app, other));
        for (const QString& name : kFiles) QVERIFY2(!QFile::exists(folder + "/" + name), qPrintable(name));
        QVERIFY(ReadFile(runDir + "/ZQ3Downloader.ini").contains(other.toUtf8() + "/"));
    }

    // SIGTERM (logout, kill) ends the program as the desktop's close does; the
    // next run continues in the same folder.
    void terminatedThenContinued() {
        QVERIFY(StartSwarm({"--peers", "1", "--rate", "30000"}));
        const QString runDir = NewRunDir();
        const QString folder = runDir + "/下载";
        {
            AppRun app(runDir, Args(runDir, {"--start"}));
            QVERIFY(app.WaitLine("STATUS\t下载状态：下载中", 30000));
            QTest::qWait(1500);
            QElapsedTimer t;
            t.start();
            app.Terminate();
            QCOMPARE(app.WaitExit(10000), 0);
            QVERIFY2(t.elapsed() >= 800, qPrintable(QString::number(t.elapsed())));
            for (const QString& name : kFiles)
                QVERIFY2(PartialFileIntact(ReadFile(folder + "/" + name), ReadFile(m_source + "/" + name)),
                         qPrintable(name));
        }
        AppRun again(runDir, Args(runDir, {"--start"}));
        QVERIFY(again.WaitLine("Q\tZQ3Downloader\t上次下载保存路径“" + folder + "/”，是否继续上次下载？"));
        CHECKED(RunToInstallQuestion(again, folder));
    }

    // Every exit ends the process with code 0: the Close button in about two
    // seconds (also when the GUI thread was busy just before), the desktop's close
    // in about one, Escape at once.
    void exits_data() {
        QTest::addColumn<QString>("commands");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        QTest::newRow("Close button") << "close" << 1500 << 5000;
        QTest::newRow("Close button after a busy spell") << "busy 2500\nclose" << 1500 << 5000;
        QTest::newRow("desktop's close") << "wmclose" << 800 << 3000;
        QTest::newRow("Escape") << "escape" << 0 << 700;
    }
    void exits() {
        QFETCH(QString, commands);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        QVERIFY(StartSwarm({"--peers", "1", "--rate", "10000"}));
        const QString runDir = NewRunDir();
        AppRun app(runDir, Args(runDir, {"--start"}));
        QVERIFY(app.WaitLine("STATUS\t下载状态：下载中", 30000));
        app.Send(commands);
        QVERIFY(app.WaitLine("CLOSING", 10000));
        QElapsedTimer t;
        t.start();
        QCOMPARE(app.WaitExit(10000), 0);
        // A sanitizer build takes longer to end; it sets the upper bound higher.
        const int nBound = qEnvironmentVariableIntValue("ZQ3_E2E_CLOSE_BOUND_MS");
        QVERIFY2(t.elapsed() >= minMs && t.elapsed() < std::max(maxMs, nBound),
                 qPrintable(QString::number(t.elapsed())));
    }
};

ZQ3_TEST_MAIN_WITH_PRIVATE_MOUNTS(DownloadTest)
#include "tst_download.moc"
