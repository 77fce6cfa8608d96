// Moving the download to another folder after an error: every torrent of the
// session goes, the finished ones too, and the download goes on there; when one
// cannot move (the new disk fills), the moved ones come back, so all files stay
// together in the old folder, which stays the save folder. A file of the user's
// with a payload name is never replaced.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <cstdio>
#include <optional>

#include "engine/DownloadEngine.h"
#include "engine/MoveJournal.h"
#include "engine/PageNotifications.h"
#include "engine/ResumeRecord.h"
#include "engine/SettingsFile.h"
#include "platform/Process.h"
#include "platform/UserFolders.h"
#ifdef __linux__
#include "tools/deploy/PublisherMetainfo.h"
#endif
#include "tests/PrivateMounts.h"
#include "tests/TestFiles.h"
#include "tests/engine/EngineTestAccess.h"
#include "tests/engine/TinyDeployment.h"
#include "tests/TestLocale.h"

using A = CEngineTestAccess;

namespace {

bool g_bPrivateMounts = false;

const QStringList kFiles = {"ZQ3_Full_Setup-1.bin", "ZQ3_Full_Setup-2.bin", "ZQ3_Full_Setup-3.bin",
                            "ZQ3_Full_Setup-4.bin", "ZQ3_Full_Setup.exe"};

// The five torrents of the metainfo files in `torrents` in the engine's session,
// complete in `from` (copied from `source`), and the download paused as an error
// leaves it. False when they did not all come to seed.
bool AddFiveComplete(CDownloadEngine& engine, const QString& source, const QString& torrents,
                     const QString& from) {
    if (!QDir().mkpath(from)) return false;
    for (const QString& name : kFiles)
        if (!QFile::copy(source + "/" + name, from + name)) return false;
    engine.SetTorrentResource(torrents + "/%1.torrent");
    engine.StopMonitor();  // no completion step
    if (!A::LoadTorrents(engine)) return false;
    A::SetSavePath(engine, from);
    A::SetDownloadState(engine, DS_DOWNLOADING);
    A::AddTorrents(engine);
    if (!SpinUntil([&] { return !A::AddPending(engine); })) return false;
    lt::session& session = A::Session(engine);
    const bool bSeeding = SpinUntil([&] {
        const auto torrents = session.get_torrents();
        return torrents.size() == 5 &&
               std::all_of(torrents.begin(), torrents.end(),
                           [](const lt::torrent_handle& h) { return h.status().is_seeding; });
    }, 30000);
    session.pause();
    return bSeeding;
}

// The user's data folder (the records and the journal) of one run.
class RunData {
public:
    explicit RunData(const QString& run) : m_before(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(run + "/data"));
        m_folder = UserDataFolder() + "/";  // Windows: the user's own, whatever the variable says
    }
    ~RunData() { qputenv("XDG_DATA_HOME", m_before); }
    const QString& Folder() const { return m_folder; }
    QString Journal() const { return m_folder + "move.journal"; }
    std::optional<SResumeRecord> Record(const lt::torrent_info& ti) const {
        return ReadResumeRecord(
            ReadFile(m_folder + QString::fromLatin1(QByteArray(ti.info_hashes().v1.data(), 20).toHex()) + ".resume")
                .toStdString());
    }

private:
    QByteArray m_before;
    QString m_folder;
};

#ifdef __linux__
// Pages of the file that the system holds and has not written to the disk yet;
// nullopt where the system cannot tell (cachestat came with Linux 6.5).
std::optional<qint64> UnwrittenPages(const QString& path) {
    struct {
        quint64 nOffset, nLength;
    } range{0, 0};
    struct {
        quint64 nCache, nDirty, nWriteback, nEvicted, nRecentlyEvicted;
    } stat{};
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const long nResult = syscall(451 /* cachestat */, fd, &range, &stat, 0);
    close(fd);
    if (nResult != 0) return std::nullopt;
    return qint64(stat.nDirty + stat.nWriteback);
}

// The other side of moveEndedWhileCopying, run as a process of its own:
//   --move-child SOURCE TORRENTS FROM TO CLOSE
// The five complete in FROM (copied from SOURCE), then the move to TO; it says
// MOVING and waits to be killed, or for the file CLOSE, when it ends as the
// Close button ends the program.
int RunMoveChild(const QStringList& args) {
    if (args.size() != 5) return 2;
    CDownloadEngine engine;
    if (!AddFiveComplete(engine, args[0], args[1], args[2])) return 3;
    A::SetFreeDiskBytes(engine, [](const QString&) { return 1LL << 40; });
    A::StartMove(engine, args[2], args[3]);
    std::printf("MOVING\n");
    std::fflush(stdout);
    if (!SpinUntil([&] { return QFileInfo::exists(args[4]); }, 120000)) return 4;
    engine.PrepareExit();
    ExitProcessWhen([&] { return !engine.IsNotifying() && !engine.IsPreparingExit(); }, kOpenUrlTimeoutMs + 1000);
}
#endif

}  // namespace

class MoveDownloadTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_source;

    // The five torrents in the engine's session, complete in `from`, and the
    // download paused as an error leaves it.
    void FiveCompleteAndPaused(CDownloadEngine& engine, const QString& from) {
        QVERIFY(AddFiveComplete(engine, m_source, m_root.path(), from));
    }

    // Every torrent of the session keeps its data in `folder`, complete.
    void AllIn(CDownloadEngine& engine, const QString& folder) {
        for (const QString& name : kFiles)
            QVERIFY2(ReadFile(folder + name) == ReadFile(m_source + "/" + name), qPrintable(name));
        for (const lt::torrent_handle& h : A::Session(engine).get_torrents())
            QCOMPARE(QDir::cleanPath(QString::fromStdString(h.status(lt::torrent_handle::query_save_path).save_path)),
                     QDir::cleanPath(folder));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        QVERIFY(QDir::setCurrent(m_root.path()));
        QVERIFY(UseTestLocale());
        m_source = m_root.path() + "/source";
        QCOMPARE(WriteTinyPayload(m_source), QString());
        QCOMPARE(WriteTinyMetainfo(m_root.path()), QString());
        for (const QString& name : kFiles) QVERIFY2(QFile::exists(m_source + "/" + name), qPrintable(name));
    }

    // Records of the torrents that moved name the new folder once the files there
    // are on the disk: a copy to another disk, or a file written just before the
    // move, may not be yet (and after a power cut its holes would count as data).
    void moveDownload_data() {
        QTest::addColumn<QString>("disk");  // what holds the new folder ("from": the old one)
        QTest::addColumn<bool>("moved");
        QTest::newRow("the same disk") << "same" << true;
        QTest::newRow("a disk too small: all come back") << "300k" << false;
        QTest::newRow("from a disk of its own to this one") << "from" << true;
    }
    void moveDownload() {
        QFETCH(QString, disk);
        QFETCH(bool, moved);
        const QString run = m_root.path() + "/" + QTest::currentDataTag();
        const RunData data(run);
        // The folders as the engine spells them (with '\' on Windows).
        const QString from = QDir::toNativeSeparators(run + "/下载/");
        QString to = QDir::toNativeSeparators(run + "/新文件夹/");
        QVERIFY(QDir().mkpath(to));
        QVERIFY(QDir().mkpath(from));
        const QString mounted = disk == "from" ? from : to;
        if (disk != "same") {
#ifdef _WIN32
            if (disk == "from") QSKIP("no second disk for the old folder here");
            // A drive of that size, made around the test.
            const QString drive = qEnvironmentVariable("ZQ3_TEST_SMALL_DRIVE");
            if (drive.isEmpty()) QSKIP("no small drive (tests/engine/small_drive.sh makes one)");
            to = drive + "新文件夹\\";
            QVERIFY(QDir().mkpath(to));
#else
            if (!g_bPrivateMounts) QSKIP("no private mount namespace");
            const QByteArray dir = QFile::encodeName(mounted);
            const QByteArray size = disk == "from" ? "4m" : disk.toUtf8();
            QVERIFY(mount("tmpfs", dir.constData(), "tmpfs", 0, ("size=" + size).constData()) == 0);
#endif
        }
#ifndef _WIN32
        auto unmount = qScopeGuard([&] { umount2(QFile::encodeName(mounted).constData(), MNT_DETACH); });
#endif

        CDownloadEngine engine;
        QuestionRecorder modal(engine);
        FiveCompleteAndPaused(engine, from);
        if (QTest::currentTestFailed()) return;
        lt::session& session = A::Session(engine);
        // The check counts only what the folder's disk reports; here it passes, and
        // the copy onto the small disk is what fails.
        A::SetFreeDiskBytes(engine, [](const QString&) { return 1LL << 40; });
        QList<CDownloadEngine::StartFace> faces;
        connect(&engine, &CDownloadEngine::startFaceChanged, [&](auto face) { faces << face; });

        A::MoveDownloadTo(engine, to);
        QVERIFY(engine.IsMoving());
        QVERIFY(SpinUntil([&] { return !engine.IsMoving(); }, 30000));
        Settle();

        const QString kept = moved ? to : from;
        const QString left = moved ? from : to;
        AllIn(engine, kept);
        for (const QString& name : kFiles) QVERIFY2(!QFile::exists(left + name), qPrintable(name));
        QCOMPARE(engine.SavePath(), kept);
        if (moved) {
            QVERIFY(modal.log.isEmpty());
            QVERIFY(!session.is_paused());
            QCOMPARE(faces, QList<CDownloadEngine::StartFace>{CDownloadEngine::FACE_PAUSE});
            QVERIFY(ReadFile("ZQ3Downloader.ini").contains(QFile::encodeName(to)));
            const auto& torrents = A::Torrents(engine);
            const auto allNameTo = [&] {
                return std::all_of(torrents.begin(), torrents.end(), [&](const auto& ti) {
                    const auto record = data.Record(*ti);
                    return record && record->params.save_path == to.toStdString();
                });
            };
            QVERIFY(SpinUntil(allNameTo, 30000));
#ifdef __linux__
            for (const QString& name : kFiles) {
                const std::optional<qint64> nUnwritten = UnwrittenPages(to + name);
                if (!nUnwritten) QSKIP("the system does not tell which pages are not on the disk yet");
                QVERIFY2(*nUnwritten == 0, qPrintable(name));
            }
#endif
            QVERIFY(SpinUntil([&] { return !QFileInfo::exists(data.Journal()); }, 30000));
        } else {
            QCOMPARE(modal.log.size(), 1);
            // The library names the failed write, the fault on a mapped file or
            // the rename that the copy stood in for, whichever torrent ends first.
            const QStringList causes = {"磁盘空间不足", "磁盘空间不足或磁盘读写错误",
                                        "无法把文件复制到该文件夹所在的磁盘（空间不足或无法写入）"};
            const QString cause = modal.log[0].section("：", 1, 1).section("。", 0, 0);
            QVERIFY2(modal.log[0].startsWith("warn 无法把已下载的文件移到“" + to + "”：") && causes.contains(cause),
                     qPrintable(modal.log[0]));
            QVERIFY(modal.log[0].contains("已下载的文件仍在“" + from + "”"));
            QVERIFY(session.is_paused());
            QVERIFY(faces.isEmpty());
        }
    }

    // The chosen folder holds something with a payload name: the user's own file,
    // or a link to one elsewhere. It is refused before anything moves, and the
    // browser asks again. One that appears after the folder was accepted makes
    // the library refuse that torrent's move, and the moved ones come back. In
    // every case the user's file stays as it was and the download stays complete
    // in the old folder.
    void userFileWithPayloadName_data() {
        QTest::addColumn<QString>("name");   // the payload name taken in the new folder
        QTest::addColumn<bool>("link");      // a link there to the user's file elsewhere
        QTest::addColumn<bool>("accepted");  // it appears after the folder was accepted
        QTest::newRow("a file named like a finished part") << kFiles[1] << false << false;
        QTest::newRow("a file named like the setup program") << kFiles[4] << false << false;
        QTest::newRow("a link to a file elsewhere") << kFiles[2] << true << false;
        QTest::newRow("a file that appears once the folder is accepted") << kFiles[3] << false << true;
    }
    void userFileWithPayloadName() {
        QFETCH(QString, name);
        QFETCH(bool, link);
        QFETCH(bool, accepted);
        const QString run = m_root.path() + "/" + QTest::currentDataTag();
        const QString from = QDir::toNativeSeparators(run + "/下载/");
        const QString to = QDir::toNativeSeparators(run + "/新文件夹/");
        const QString mine = link ? run + "/我的文件" : to + name;
        const QByteArray kMine = "the user's own file, not a payload";
        QVERIFY(QDir().mkpath(to));
        QVERIFY(WriteFile(mine, kMine));
        if (link && !MakeSymLink(mine, to + name)) QSKIP(kNoSymLinks);

        CDownloadEngine engine;
        QuestionRecorder modal(engine);
        FiveCompleteAndPaused(engine, from);
        if (QTest::currentTestFailed()) return;
        A::SetFreeDiskBytes(engine, [](const QString&) { return 1LL << 40; });
        if (accepted) A::StartMove(engine, from, to);
        else A::MoveDownloadTo(engine, to);
        QVERIFY(SpinUntil([&] { return !engine.IsMoving(); }, 30000));
        Settle();

        QCOMPARE(ReadFile(mine), kMine);
        if (link) QVERIFY(QFileInfo(to + name).isSymLink());
        AllIn(engine, from);
        for (const QString& other : kFiles)
            if (other != name) QVERIFY2(!QFileInfo::exists(to + other), qPrintable(other));
        QCOMPARE(engine.SavePath(), from);
        QVERIFY(A::Session(engine).is_paused());
        const QString warning =
            accepted ? QStringLiteral("warn 无法把已下载的文件移到“%1”：该文件夹中已有同名文件，不会覆盖它。").arg(to)
                     : QStringLiteral("warn 无法使用保存路径“%1”：该文件夹中已有同名文件“%2”，移入会覆盖它。请选择其他文件夹。")
                           .arg(to, name);
        QVERIFY2(!modal.log.isEmpty() && modal.log[0].startsWith(warning), qPrintable(modal.log.join('\n')));
        if (accepted) QVERIFY(modal.log[0].contains("已下载的文件仍在“" + from + "”"));
        else QCOMPARE(modal.log.mid(1), QStringList{"browse 设置下载保存的路径"});
    }

    // The program is killed in the middle of a move, as the library leaves it:
    // some files copied to the new folder (with new times) and their originals
    // gone, one copy begun, the rest not moved. At the next start the files are
    // brought into one folder, the settings name it, and each torrent's resume
    // record names it and fits the files, so nothing is checked or fetched again.
    // That work is not done on the engine's thread: the folder procedure goes on
    // once it is over, and a record names the folder only once the files there
    // are on the disk.
    void moveCutShortByAKill_data() {
        QTest::addColumn<int>("moved");  // files whose copy was finished
        QTest::addColumn<bool>("endsThere");
        QTest::newRow("killed in the first copy") << 0 << false;
        QTest::newRow("killed in the third copy") << 2 << true;
        QTest::newRow("killed after the last copy") << 5 << true;
    }
    void moveCutShortByAKill() {
        QFETCH(int, moved);
        QFETCH(bool, endsThere);
        const QString run = m_root.path() + "/" + QTest::currentDataTag();
        const QString from = QDir::toNativeSeparators(run + "/下载/");
        const QString to = QDir::toNativeSeparators(run + "/新文件夹/");
        QVERIFY(QDir().mkpath(to));
        const RunData data(run);
        QVERIFY(data.Folder().size() > 1);

        std::vector<std::shared_ptr<const lt::torrent_info>> torrents;
        {
            CDownloadEngine engine;
            FiveCompleteAndPaused(engine, from);
            if (QTest::currentTestFailed()) return;
            // The records of the five at rest.
            QVERIFY(SpinUntil([&] {
                return QDir(data.Folder()).entryList({"*.resume"}).size() == 5 &&
                       QDir(data.Folder()).entryList({"*.writing"}).isEmpty();
            }, 30000));
            torrents = A::Torrents(engine);
        }
        SMoveJournal journal{from, to, {}};
        for (const QString& name : kFiles) journal.files.push_back({name, StampOf(from + name)});
        QVERIFY(WriteFile(data.Journal(), QByteArray::fromStdString(MakeMoveJournal(journal))));
        for (int i = 0; i < kFiles.size(); ++i) {
            const QByteArray bytes = ReadFile(from + kFiles[i]);
            if (i < moved) {
                QVERIFY(WriteFile(to + kFiles[i], bytes));
                QVERIFY(QFile::remove(from + kFiles[i]));
            } else if (i == moved) {
                QVERIFY(WriteFile(to + kFiles[i], bytes.left(bytes.size() / 2)));
            }
        }
        QCOMPARE(WriteLastSavePath(moved == kFiles.size() ? to : from), EFolderEntry::Remembered);

        CDownloadEngine engine;
        QuestionRecorder modal(engine);
        QStringList tips;
        connect(&engine, &CDownloadEngine::tipTextChanged, [&](const QString& tip) { tips << tip; });
        engine.SetTorrentResource(m_root.path() + "/%1.torrent");
        engine.ChooseSavePath();
        const QString kept = endsThere ? to : from;
        const QString other = endsThere ? from : to;
        // Under way on a thread of its own.
        QCOMPARE(tips, QStringList{"正在把已下载的文件移到“" + kept + "”……"});
        QVERIFY(QFileInfo::exists(data.Journal()));
        QVERIFY(SpinUntil([&] { return !modal.log.isEmpty(); }, 30000));
        QCOMPARE(modal.log.value(0), "ask 上次下载保存路径“" + kept + "”，是否继续上次下载？");
        QVERIFY(!QFileInfo::exists(data.Journal()));
        for (int i = 0; i < kFiles.size(); ++i) {
            QVERIFY2(ReadFile(kept + kFiles[i]) == ReadFile(m_source + "/" + kFiles[i]), qPrintable(kFiles[i]));
            QVERIFY2(!QFileInfo::exists(other + kFiles[i]), qPrintable(other + kFiles[i]));
            const lt::torrent_info& ti = *torrents[std::size_t(i)];
            const auto record = data.Record(ti);
            QVERIFY(record);
            QVERIFY2(ResumeRecordFits(*record, ti, kept.toStdString(), {StampOf(kept + kFiles[i])}, std::nullopt),
                     qPrintable(kFiles[i]));
#ifdef __linux__
            if (const std::optional<qint64> nUnwritten = UnwrittenPages(kept + kFiles[i]))
                QVERIFY2(*nUnwritten == 0, qPrintable(kFiles[i]));
#endif
        }
    }

    // The program really ends in the middle of a copy to another disk, as the
    // library makes it, on the way there or back (the new disk too small for
    // all): killed, or closed (which waits only for the records, not for the
    // move). The next start finds one whole copy of each file and brings the
    // five together, the new folder never once it has failed.
    void moveEndedWhileCopying_data() {
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("close");
        QTest::newRow("killed while a copy goes there") << false << false;
        QTest::newRow("killed while a copy comes back") << true << false;
        QTest::newRow("closed while a copy goes there") << false << true;
        QTest::newRow("closed while a copy comes back") << true << true;
    }
    void moveEndedWhileCopying() {
        QFETCH(bool, back);
        QFETCH(bool, close);
#ifndef __linux__
        Q_UNUSED(back);
        Q_UNUSED(close);
        QSKIP("the disks are made with Linux mounts");
#else
        if (!g_bPrivateMounts) QSKIP("no private mount namespace");
        // Files big enough that a copy takes a while: four of 24 MiB.
        const QString source = m_root.path() + "/big", torrents = m_root.path() + "/big-torrents";
        if (!QFileInfo::exists(torrents + "/1055.torrent")) {
            QVERIFY(QDir().mkpath(source));
            for (int i = 0; i < kFiles.size(); ++i) {
                QByteArray bytes(i < 4 ? 24 << 20 : 1 << 20, Qt::Uninitialized);
                QRandomGenerator(quint32(31 + i)).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
                QVERIFY(WriteFile(source + "/" + kFiles[i], bytes));
            }
            std::vector<MadeMetainfo> made;
            std::string strError;
            QVERIFY2(MakePublisherMetainfo(source.toStdString(), "http://127.0.0.1:6969/announce",
                                           "http://127.0.0.1:8080/", torrents.toStdString(), 2, {}, &made, &strError),
                     strError.c_str());
        }
        const QString run = m_root.path() + "/" + QTest::currentDataTag();
        const QString from = run + "/下载/", to = run + "/新文件夹/";
        const RunData data(run);
        for (const QString& folder : {from, to}) QVERIFY(QDir().mkpath(folder));
        // The old disk holds the five and a copy coming back; the new one all
        // five, or only one of the larger files.
        QVERIFY(mount("tmpfs", QFile::encodeName(from).constData(), "tmpfs", 0, "size=160m") == 0);
        auto unmountFrom = qScopeGuard([&] { umount2(QFile::encodeName(from).constData(), MNT_DETACH); });
        QVERIFY(mount("tmpfs", QFile::encodeName(to).constData(), "tmpfs", 0, back ? "size=40m" : "size=160m") == 0);
        auto unmountTo = qScopeGuard([&] { umount2(QFile::encodeName(to).constData(), MNT_DETACH); });

        QCOMPARE(WriteLastSavePath(from), EFolderEntry::Remembered);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString closeFile = run + "/close";
        child.start(QCoreApplication::applicationFilePath(), {"--move-child", source, torrents, from, to, closeFile});
        QVERIFY(child.waitForStarted());
        auto killChild = qScopeGuard([&] {
            child.kill();
            child.waitForFinished();
        });
        QByteArray out;
        QVERIFY(SpinUntil([&] {
            out += child.readAllStandardOutput();
            return out.contains("MOVING\n") || child.state() == QProcess::NotRunning;
        }, 60000));
        QVERIFY2(out.contains("MOVING\n"), out.constData());
        // Killed once a copy has data in it and its original is still there: on
        // the way back, a copy into the old folder of a file that had left it.
        const QString& into = back ? from : to;
        const QString& original = back ? to : from;
        QStringList gone;
        const auto copying = [&] {
            return std::any_of(kFiles.begin(), kFiles.end(), [&](const QString& name) {
                if (!QFileInfo::exists(from + name) && !gone.contains(name)) gone << name;
                struct stat st {};
                return (!back || gone.contains(name)) && QFileInfo::exists(original + name) &&
                       stat(QFile::encodeName(into + name).constData(), &st) == 0 && st.st_blocks > 0;
            });
        };
        QElapsedTimer clock;
        clock.start();
        while (!copying() && child.state() != QProcess::NotRunning && clock.elapsed() < 60000) QThread::usleep(100);
        if (close) {
            QVERIFY(WriteFile(closeFile, {}));
            QVERIFY(child.waitForFinished(30000));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
        } else {
            child.kill();
            QVERIFY(child.waitForFinished());
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        }
        QStringList left;
        for (const QString& folder : {from, to})
            for (const QString& name : kFiles)
                if (QFileInfo::exists(folder + name))
                    left << QStringLiteral("%1%2 %3").arg(folder == from ? "from/" : "to/", name).arg(QFileInfo(folder + name).size());
        qInfo("ended with %s", qPrintable(left.join(", ")));

        CDownloadEngine engine;
        QuestionRecorder modal(engine);
        engine.SetTorrentResource(torrents + "/%1.torrent");
        engine.ChooseSavePath();
        QVERIFY(SpinUntil([&] { return !modal.log.isEmpty(); }, 60000));
        const QString kept = modal.log[0].section("“", 1).section("”", 0, 0);
        QVERIFY2(kept == from || (!back && kept == to), qPrintable(modal.log[0]));
        const QString other = kept == from ? to : from;
        for (const QString& name : kFiles) {
            QVERIFY2(ReadFile(kept + name) == ReadFile(source + "/" + name), qPrintable(kept + name));
            QVERIFY2(!QFileInfo::exists(other + name), qPrintable(other + name));
        }
        QVERIFY(!QFileInfo::exists(data.Journal()));
#endif
    }

    // The folder was removed while the download ran (or its disk came back under
    // another name): the library moves nothing and would go on as if it had,
    // seeding files that are not there. Each torrent is checked again in the new
    // folder, and no record counts a piece that is not there. (No peer here: the
    // files are fetched again in the end-to-end test.)
    void filesThatWereNotThereAreCheckedAgain() {
        const QString run = m_root.path() + "/files-not-there";
        const QString from = QDir::toNativeSeparators(run + "/下载/");
        const QString to = QDir::toNativeSeparators(run + "/新文件夹/");
        const RunData data(run);
        CDownloadEngine engine;
        QuestionRecorder modal(engine);
        FiveCompleteAndPaused(engine, from);
        if (QTest::currentTestFailed()) return;
        A::SetFreeDiskBytes(engine, [](const QString&) { return 1LL << 40; });
        QVERIFY(QDir(from).removeRecursively());

        A::MoveDownloadTo(engine, to);
        QVERIFY(SpinUntil([&] { return !engine.IsMoving(); }, 30000));
        QCOMPARE(engine.SavePath(), to);
        const auto handles = A::Session(engine).get_torrents();
        QVERIFY(SpinUntil([&] {
            return std::all_of(handles.begin(), handles.end(), [](const lt::torrent_handle& h) {
                const lt::torrent_status st = h.status();
                return st.state == lt::torrent_status::downloading && st.total_wanted_done == 0;
            });
        }, 30000));
        // The records the checks leave.
        const auto& torrents = A::Torrents(engine);
        QVERIFY(SpinUntil([&] {
            return std::all_of(torrents.begin(), torrents.end(), [&](const auto& ti) {
                const auto record = data.Record(*ti);
                return record && record->params.save_path == to.toStdString();
            });
        }, 30000));
        for (const auto& ti : torrents) {
            const auto record = data.Record(*ti);
            QVERIFY2(record->params.have_pieces.none_set() && record->params.unfinished_pieces.empty(),
                     ti->name().c_str());
        }
        QVERIFY(modal.log.isEmpty());
    }

    // A move while the damaged setup program is checked again: the check is still
    // waited for where the files went. A finished status from before it must not
    // bring the install question back over the damaged file.
    void moveDuringTheSetupProgramsCheck() {
        const QString run = m_root.path() + "/move-during-check";
        const QString from = QDir::toNativeSeparators(run + "/下载/");
        const QString to = QDir::toNativeSeparators(run + "/新文件夹/");
        const RunData data(run);
        CDownloadEngine engine;
        QuestionRecorder modal(engine);
        modal.bOtherFolder = true;
        modal.strBrowseFolder = to;
        FiveCompleteAndPaused(engine, from);
        if (QTest::currentTestFailed()) return;
        A::SetFreeDiskBytes(engine, [](const QString&) { return 1LL << 40; });
        A::ResumeMonitor(engine);
        A::SetComplete(engine);
        const lt::torrent_handle setup = A::Session(engine).find_torrent(A::Torrents(engine).back()->info_hashes().v1);
        const lt::torrent_status finished = setup.status();
        QVERIFY(finished.is_seeding);
        QByteArray bytes = ReadFile(from + kFiles[4]);
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        QVERIFY(WriteFile(from + kFiles[4], bytes));
        // The check waits until the test lets it run.
        setup.unset_flags(lt::torrent_flags::auto_managed);
        setup.pause();

        engine.Start();  // install: the file is wrong, it is checked again
        QVERIFY(SpinUntil([&] { return modal.log.size() == 1; }));
        QCOMPARE(modal.log[0], "warn 安装程序校验失败，正在重新下载，完成后将再次提示安装。");
        QVERIFY(A::IsRechecking(engine));
        A::ReportTorrentError(engine, lt::error_code(EIO, boost::system::generic_category()));
        QVERIFY(SpinUntil([&] { return engine.SavePath() == to && !engine.IsMoving(); }, 30000));
        A::DeliverStatus(engine, finished);  // late
        setup.resume();
        // The check has ended once its record is there: the damaged piece is missing.
        const lt::torrent_info& ti = *A::Torrents(engine).back();
        QVERIFY(SpinUntil([&] {
            const auto record = data.Record(ti);
            return record && record->params.save_path == to.toStdString() &&
                   record->params.have_pieces.count() == ti.num_pieces() - 1;
        }, 30000));
        Settle();
        QVERIFY2(modal.log.filter(QRegularExpression("^install ")).isEmpty(), qPrintable(modal.log.join('\n')));
        QVERIFY(!A::IsRechecking(engine));
    }
};

int main(int argc, char** argv) {
#ifdef __linux__
    if (argc > 1 && qstrcmp(argv[1], "--move-child") == 0) {
        QCoreApplication app(argc, argv);
        return RunMoveChild(app.arguments().mid(2));
    }
#endif
    g_bPrivateMounts = EnterPrivateMounts();
    QCoreApplication app(argc, argv);
    MoveDownloadTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_move_download.moc"
