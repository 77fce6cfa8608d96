// The download on a disk that loses power and fails (the test file system,
// tools/faultfs): the current folder (settings, log), the user's data folder
// (resume records) and the save folder all on it. A power cut in the middle of
// a download keeps what was recorded: the restart finishes with the same files
// and fetches and reads again no more than what the cut lost (plus a piece per
// file). A read error, a write error and a full disk each stop the download
// with their message, and Continue once the fault is gone finishes it.
#include <libtorrent/torrent_info.hpp>

#include <QElapsedTimer>
#include <QRandomGenerator>

#include "engine/ResumeRecord.h"
#include "tests/FaultMount.h"
#include "tests/PrivateMounts.h"
#include "tests/e2e/E2eFixture.h"

bool g_bPrivateMounts = false;

namespace {

// Small enough for every build, big enough that a check or a second fetch shows: 18 MiB.
// The first file holds more pieces than a check has under way at once (128).
constexpr qint64 kSizes[5] = {8 << 20, 4 << 20, 3 << 20, 2 << 20, (1 << 20) + 12345};

struct SCutFigures {
    qint64 nLive = 0, nDurable = 0;
};

// What a cut's report says of the payload files in the save folder (folder/...).
QMap<QString, SCutFigures> PayloadAtCut(const QString& report, const QString& folder) {
    QMap<QString, SCutFigures> files;
    for (const QString& line : report.split('\n')) {
        const QStringList w = line.split(' ');
        if (w.size() < 6 || w[0] != "file" || !w[1].startsWith(folder + "/")) continue;
        files[w[1]] = {w[w.indexOf("live") + 1].toLongLong(), w[w.indexOf("durable") + 1].toLongLong()};
    }
    return files;
}

}  // namespace

class DiskFaultTest : public CE2eFixture {
    Q_OBJECT

    QStringList m_hashes;      // info-hash of each torrent, hex
    qint64 m_nPieces = 0;      // one piece of each file, in bytes
    qint64 m_nTotal = 0;
    QString m_backing, m_mount;
    QString m_folder = QStringLiteral("下载");  // the save folder, in the mount

    // A fresh backing folder with the current and the user's data folder and,
    // unless the program is to make it, the save folder, made before the mount
    // (a player's folders are on the disk already); the file system over it.
    bool MountFresh(CFaultMount& fs, bool bSaveFolderThere = true, const QStringList& options = {}) {
        m_backing = m_root.path() + QStringLiteral("/back%1").arg(++m_nRun);
        m_mount = m_root.path() + QStringLiteral("/disk%1").arg(m_nRun);
        QStringList dirs{"cwd", "data"};
        if (bSaveFolderThere) dirs << m_folder;
        for (const QString& dir : dirs)
            if (!QDir().mkpath(m_backing + "/" + dir)) return false;
        return fs.Start(m_backing, m_mount, options);
    }
    QString Folder() const { return m_mount + "/" + m_folder; }
    QString RecordOf(const QString& base, int nFile) const {
        return base + "/data/ZQ3Downloader/" + m_hashes[nFile] + ".resume";
    }
    AppRun* Launch(const QStringList& more = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", m_mount + "/data");
        return new AppRun(m_mount + "/cwd", QStringList{"--torrents", m_torrents, "--folder", Folder(), "--start"} + more,
                          env);
    }
    // The web seed and one peer at 3 MB/s each: a fault lands where the progress
    // says. (The web seed is there again at once after Continue; a peer only
    // after the library's reconnect time, a minute.)
    bool StartPacedSwarm() { return StartSwarm({"--peers", "1", "--rate", "3000000"}); }

    // What the records in the backing folder claim: payload bytes, and what a
    // restart may rightly read of what is there (files no record speaks for,
    // and the pieces a record has only some blocks of).
    struct SClaims {
        qint64 nClaimed = 0, nMayRead = 0;
    };
    SClaims ClaimsOnTheDisk() const {
        SClaims claims;
        for (int i = 0; i < kFiles.size(); ++i) {
            const lt::torrent_info ti(QString("%1/%2.torrent").arg(m_torrents).arg(1051 + i).toStdString());
            const auto record = ReadResumeRecord(ReadFile(RecordOf(m_backing, i)).toStdString());
            qint64 nClaimed = 0;
            if (record) {
                const lt::typed_bitfield<lt::piece_index_t>& have = record->params.have_pieces;
                for (const lt::piece_index_t p : ti.piece_range())
                    if (p < have.end_index() && have[p]) nClaimed += ti.piece_size(p);
                for (const auto& [piece, blocks] : record->params.unfinished_pieces) {
                    nClaimed += qint64(blocks.count()) * (16 << 10);
                    claims.nMayRead += ti.piece_size(piece);
                }
            }
            if (nClaimed == 0) claims.nMayRead += ti.total_size();
            claims.nClaimed += nClaimed;
        }
        return claims;
    }

    // Sums a figure of the report over the payload files.
    qint64 PayloadFigure(CFaultMount& fs, const QString& what) {
        qint64 n = 0;
        for (const QString& name : kFiles) n += std::max<qint64>(0, fs.Figure(m_folder + "/" + name, what));
        return n;
    }

    // The program starts again on what the backing folder holds and runs to the
    // install question: what it fetched (wrote) and read of the data there.
    // No to the question: the launch's own check of the setup program (there
    // before the restart) is not the restart's reading.
    void RestartToTheQuestion(qint64& nFetched, qint64& nChecked) {
        CFaultMount fs;
        QVERIFY(fs.Start(m_backing, m_mount));
        std::unique_ptr<AppRun> app(Launch({"--install", "no"}));
        RunToTheQuestion(*app, [&] {
            nFetched = PayloadFigure(fs, "written");
            nChecked = PayloadFigure(fs, "old-read");
        });
    }

    // atQuestion runs before the files are read here (the reads would count as the program's).
    void RunToTheQuestion(AppRun& app, const std::function<void()>& atQuestion = {}) {
        QVERIFY2(app.WaitLine("STATUS\t下载状态：下载完成", 90000), qPrintable(app.Tail()));
        QVERIFY(app.WaitLine(kInstallQuestion, 10000));
        if (atQuestion) atQuestion();
        VerifyFilesIdentical(Folder());
        app.Send("close");
        QCOMPARE(app.WaitExit(), 0);
    }

private Q_SLOTS:
    void initTestCase() {
        if (!g_bPrivateMounts) QSKIP("no private mount namespace");
        m_source = m_root.path() + "/source";
        m_torrents = m_root.path() + "/torrents";
        m_state = m_root.path() + "/swarm";
        QVERIFY(QDir().mkpath(m_source));
        for (int i = 0; i < kFiles.size(); ++i) {
            QByteArray data(kSizes[i], Qt::Uninitialized);
            QRandomGenerator(quint32(77 + i)).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
            QVERIFY(WriteFile(m_source + "/" + kFiles[i], data));
            m_nTotal += kSizes[i];
        }
        QCOMPARE(QProcess::execute(qEnvironmentVariable("ZQ3_DEPLOY"),
                                   {"metainfo", "--payload", m_source, "--tracker",
                                    "http://127.0.0.1:6969/announce", "--webseed",
                                    "http://127.0.0.1:8080/", "--out", m_torrents}),
                 0);
        for (int n = 1051; n <= 1055; ++n) {
            const lt::torrent_info ti(QString("%1/%2.torrent").arg(m_torrents).arg(n).toStdString());
            const lt::sha1_hash hash = ti.info_hashes().v1;
            m_hashes << QString::fromLatin1(QByteArray(hash.data(), int(hash.size())).toHex());
            m_nPieces += ti.piece_length();
        }
    }
    void cleanup() { StopSwarm(); }

    // The power goes while the first file is on its way, smaller ones finished
    // and recorded. What was recorded is on the disk after it; the restart goes
    // on from there: it fetches again no more than what the records on the disk
    // do not claim, and reads again only files no record speaks for and the
    // pieces a record has some blocks of (a piece per file more, each way).
    void powerCutInTheMiddle_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("there");  // the save folder is there before the program
        QTest::newRow("a save folder that is there") << QStringLiteral("下载") << true;
        QTest::newRow("a save folder the program makes") << QStringLiteral("游戏/ZQ3") << false;
    }
    void powerCutInTheMiddle() {
        QFETCH(QString, folder);
        QFETCH(bool, there);
        m_folder = folder;
        auto restore = qScopeGuard([this] { m_folder = QStringLiteral("下载"); });
        QVERIFY(StartPacedSwarm());
        QString cut;
        {
            CFaultMount fs;
            QVERIFY(MountFresh(fs, there));
            // At the 300th block of the first file (of 512): smaller ones are finished.
            QVERIFY(fs.Ok("cut-at write " + m_folder + "/ZQ3_Full_Setup-1.bin 300"));
            std::unique_ptr<AppRun> app(Launch());
            cut = fs.Command("wait-cut 60");
            app->Kill();  // the power is out
            app->WaitExit();
            QVERIFY(fs.Unmount());
        }
        qint64 nLost = 0;
        for (const SCutFigures& f : PayloadAtCut(cut, m_folder)) nLost += std::max<qint64>(0, f.nLive - f.nDurable);
        const SClaims claims = ClaimsOnTheDisk();
        qInfo("at the cut: %lld bytes lost, %lld claimed by the records", nLost, claims.nClaimed);
        // The files finished had their records: the cut took none of them.
        int nFinished = 0;
        for (int i = 1; i < kFiles.size(); ++i) {
            if (ReadFile(m_backing + "/" + m_folder + "/" + kFiles[i]) != ReadFile(m_source + "/" + kFiles[i])) continue;
            ++nFinished;
            QVERIFY2(QFileInfo::exists(RecordOf(m_backing, i)), qPrintable(kFiles[i] + "\n" + cut));
        }
        QVERIFY2(nFinished > 0, qPrintable(cut));

        qint64 nFetched = 0, nChecked = 0;
        CHECKED(RestartToTheQuestion(nFetched, nChecked));
        qInfo("after the restart: %lld bytes fetched of %lld, %lld read again", nFetched, m_nTotal, nChecked);
        QVERIFY2(nFetched <= m_nTotal - claims.nClaimed + m_nPieces,
                 qPrintable(QString("fetched %1, claimed %2 of %3").arg(nFetched).arg(claims.nClaimed).arg(m_nTotal)));
        QVERIFY2(nChecked <= claims.nMayRead + m_nPieces,
                 qPrintable(QString("read again %1, may read %2").arg(nChecked).arg(claims.nMayRead)));
    }

    // The download takes longer than a marker's slack, and the power goes at the
    // install question. The records written at rest stand after the cut,
    // whatever of the markers they ended came back with it (their touches were
    // not on the disk): the restart fetches and reads nothing again.
    void powerCutAtTheQuestion() {
        QVERIFY(StartSwarm({"--peers", "1", "--rate", "1000000"}));
        {
            CFaultMount fs;
            QVERIFY(MountFresh(fs));
            std::unique_ptr<AppRun> app(Launch({"--install", "no"}));
            QElapsedTimer took;
            took.start();
            QVERIFY2(app->WaitLine(kInstallQuestion, 90000), qPrintable(app->Tail()));
            QVERIFY2(took.elapsed() > kWritingSlackMs, "the download was too quick to show it");
            QVERIFY(fs.Cut().contains("ok cut"));
            app->Kill();
            app->WaitExit();
            QVERIFY(fs.Unmount());
        }
        qint64 nFetched = 0, nChecked = 0;
        CHECKED(RestartToTheQuestion(nFetched, nChecked));
        QCOMPARE(nFetched, 0);
        QVERIFY2(nChecked <= m_nPieces, qPrintable(QString("read again %1").arg(nChecked)));
    }

    // The save folder's disk fills, the download moves to a folder on another
    // disk (the files are copied there and removed here) and goes on there to
    // the install question; then the power goes on both disks. The restart
    // finishes in the other folder, and no payload file comes back in the first:
    // a removal the move made is not undone by the cut.
    void powerCutAfterAMove() {
        QVERIFY(StartPacedSwarm());
        const QString otherBacking = m_root.path() + QStringLiteral("/other%1").arg(m_nRun + 1);
        const QString otherMount = m_root.path() + QStringLiteral("/otherdisk%1").arg(m_nRun + 1);
        const QString moveTo = otherMount + "/移到这里";
        QVERIFY(QDir().mkpath(otherBacking + "/移到这里"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        {
            CFaultMount fs, other;
            QVERIFY(other.Start(otherBacking, otherMount));
            QVERIFY(MountFresh(fs, true, {"--peer", otherBacking + ".ctl"}));  // one power for both
            env.insert("XDG_DATA_HOME", m_mount + "/data");
            AppRun app(m_mount + "/cwd",
                       {"--torrents", m_torrents, "--folder", Folder(), "--start", "--error-folder", moveTo,
                        "--install", "no"},
                       env);
            QVERIFY2(app.WaitLine("TIP\t启动成功", 30000), qPrintable(app.Tail()));
            QVERIFY(fs.Ok("capacity +3000000"));
            QVERIFY2(app.WaitLine("TIP\t正在把已下载的文件移到", 60000), qPrintable(app.Tail()));
            QVERIFY2(app.WaitLine(kInstallQuestion, 90000), qPrintable(app.Tail()));
            QVERIFY(fs.Cut().contains("ok cut"));
            QVERIFY(other.Command("wait-cut 10").contains("ok cut"));
            app.Kill();
            app.WaitExit();
        }
        for (const QString& name : kFiles)
            QVERIFY2(!QFileInfo::exists(m_backing + "/" + m_folder + "/" + name), qPrintable(name + " came back"));

        CFaultMount fs, other;
        QVERIFY(other.Start(otherBacking, otherMount));
        QVERIFY(fs.Start(m_backing, m_mount));
        AppRun app(m_mount + "/cwd", {"--torrents", m_torrents, "--folder", Folder(), "--start", "--install", "no"},
                   env);
        QVERIFY2(app.WaitLine("STATUS\t下载状态：下载完成", 90000), qPrintable(app.Tail()));
        QVERIFY(app.WaitLine(kInstallQuestion, 10000));
        // The records the move left at rest stand after the cut (the markers it
        // ended may come back with it): nothing is read again.
        qint64 nReadAgain = 0;
        for (const QString& name : kFiles) nReadAgain += std::max<qint64>(0, other.Figure("移到这里/" + name, "old-read"));
        QVERIFY2(nReadAgain <= m_nPieces, qPrintable(QString("read again %1\n%2").arg(nReadAgain).arg(app.Tail())));
        VerifyFilesIdentical(moveTo);
        for (const QString& name : kFiles)
            QVERIFY2(!QFileInfo::exists(Folder() + "/" + name), qPrintable(name + " in the first folder"));
    }

    // Each fault stops the download with its message; once it is gone, Continue
    // finishes the download with the same files.
    void faultGetsItsMessage_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<bool>("onceStarted");  // the rule comes after Start (the folder's free
                                                // space is checked before), else before the launch
        QTest::addColumn<QString>("cleared");   // the fault gone
        QTest::addColumn<bool>("afterAKill");  // the program ran until the file was finished
                                               // before, and it lost its record: a check reads
                                               // it; after the read error all of it is checked
                                               // again and nothing of it fetched again
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("file");
        QTest::newRow("a read error in a finished file")
            << QStringLiteral("eio read 下载/ZQ3_Full_Setup-1.bin 6291456 262144") << false << "eio clear" << true
            << QStringLiteral("下载出错：磁盘读写错误") << 0;
        // The disk takes half a second to give up on the write, as a failing one
        // retries: the library has the whole piece by then, and hashes it from
        // what it was writing.
        QTest::newRow("a write error while downloading")
            << QStringLiteral("eio write 下载/ZQ3_Full_Setup-3.bin 1048576 65536 500") << false << "eio clear" << false
            << QStringLiteral("下载出错：磁盘读写错误") << 2;
        QTest::newRow("a write error in the last file")
            << QStringLiteral("eio write 下载/ZQ3_Full_Setup.exe 917504 65536 500") << false << "eio clear" << false
            << QStringLiteral("下载出错：磁盘读写错误") << 4;
        QTest::newRow("a full disk while downloading") << QStringLiteral("capacity +3000000") << true
                                                       << "capacity none" << false
                                                       << QStringLiteral("下载出错：磁盘空间不足") << -1;
    }
    void faultGetsItsMessage() {
        QFETCH(QString, rule);
        QFETCH(bool, onceStarted);
        QFETCH(QString, cleared);
        QFETCH(bool, afterAKill);
        QFETCH(QString, message);
        QFETCH(int, file);
        QVERIFY(StartPacedSwarm());
        CFaultMount fs;
        QVERIFY(MountFresh(fs));
        if (afterAKill) {
            std::unique_ptr<AppRun> first(Launch());
            const QByteArray whole = ReadFile(m_source + "/" + kFiles[file]);
            QTRY_VERIFY_WITH_TIMEOUT(ReadFile(Folder() + "/" + kFiles[file]) == whole, 60000);
            first->Kill();
            first->WaitExit();
            QVERIFY(QFile::remove(RecordOf(m_mount, file)));
            QVERIFY(fs.Ok("reset"));
        }
        if (!onceStarted) QVERIFY(fs.Ok(rule));
        std::unique_ptr<AppRun> app(Launch());
        QVERIFY2(app->WaitLine("TIP\t启动成功", 30000), qPrintable(app->Tail()));
        if (onceStarted) QVERIFY(fs.Ok(rule));
        const auto question = app->WaitLine("Q\t", 60000);
        QVERIFY2(question && question->contains(message), qPrintable(app->Tail()));
        if (file >= 0) QVERIFY2(question->contains(QStringLiteral("文件：")) && question->contains(kFiles[file]),
                                qPrintable(*question));
        QVERIFY(!app->Lines().contains("STATUS\t下载状态：下载完成"));
        // Continue comes once the reads the check had under way are over, as a
        // person's answer and click come.
        const QString path = m_folder + "/" + (file >= 0 ? kFiles[file] : kFiles[0]);
        qint64 nRead = -1;
        for (int i = 0; i < 100 && fs.Figure(path, "read") != nRead; ++i) {
            nRead = fs.Figure(path, "read");
            QTest::qWait(200);
        }
        QVERIFY(fs.Ok(cleared));
        // What the first check read stays in the kernel's cache: a second check
        // would not be seen reading it.
        QVERIFY(fs.Ok("uncache " + path));
        app->Send("start");  // Continue
        qint64 nFetched = 0, nReadAgain = 0;
        CHECKED(RunToTheQuestion(*app, [&] {
            nFetched = fs.Figure(path, "written");
            nReadAgain = fs.Figure(path, "read") - nRead;
        }));
        if (afterAKill) {
            QVERIFY2(nReadAgain >= kSizes[file], qPrintable(QString("%1 bytes read again").arg(nReadAgain)));
            QVERIFY2(nFetched == 0, qPrintable(QString("%1 bytes fetched again").arg(nFetched)));
        }
    }
};

ZQ3_TEST_MAIN_WITH_PRIVATE_MOUNTS(DiskFaultTest)
#include "tst_disk_faults.moc"
