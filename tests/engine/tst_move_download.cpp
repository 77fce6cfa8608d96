// Moving the download to another folder after an error: every torrent of the
// session goes, the finished ones too, and the download goes on there; when one
// cannot move (the new disk fills), the moved ones come back, so all files stay
// together in the old folder, which stays the save folder. A file of the user's
// with a payload name is never replaced.
#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>

#include "engine/DownloadEngine.h"
#include "engine/MoveJournal.h"
#include "engine/ResumeRecord.h"
#include "engine/SettingsFile.h"
#include "platform/UserFolders.h"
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

}  // namespace

class MoveDownloadTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_source;

    // The five torrents in the engine's session, complete in `from`, and the
    // download paused as an error leaves it.
    void FiveCompleteAndPaused(CDownloadEngine& engine, const QString& from) {
        QVERIFY(QDir().mkpath(from));
        for (const QString& name : kFiles) QVERIFY(QFile::copy(m_source + "/" + name, from + name));
        engine.SetTorrentResource(m_root.path() + "/%1.torrent");
        engine.StopMonitor();  // no completion step
        QVERIFY(A::LoadTorrents(engine));
        A::SetSavePath(engine, from);
        A::SetDownloadState(engine, DS_DOWNLOADING);
        for (int i = 0; i < kFiles.size(); ++i) {
            A::StartNextTorrent(engine);
            QVERIFY(SpinUntil([&] { return !A::AddPending(engine); }));
        }
        lt::session& session = A::Session(engine);
        QVERIFY(SpinUntil([&] {
            const auto torrents = session.get_torrents();
            return torrents.size() == 5 &&
                   std::all_of(torrents.begin(), torrents.end(),
                               [](const lt::torrent_handle& h) { return h.status().is_seeding; });
        }));
        session.pause();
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

    void moveDownload_data() {
        QTest::addColumn<QString>("disk");  // what holds the new folder
        QTest::addColumn<bool>("moved");
        QTest::newRow("the same disk") << "same" << true;
        QTest::newRow("a disk too small: all come back") << "300k" << false;
    }
    void moveDownload() {
        QFETCH(QString, disk);
        QFETCH(bool, moved);
        const QString run = m_root.path() + "/" + QTest::currentDataTag();
        // The folders as the engine spells them (with '\' on Windows).
        const QString from = QDir::toNativeSeparators(run + "/下载/");
        QString to = QDir::toNativeSeparators(run + "/新文件夹/");
        QVERIFY(QDir().mkpath(to));
        if (disk != "same") {
#ifdef _WIN32
            // A drive of that size, made around the test.
            const QString drive = qEnvironmentVariable("ZQ3_TEST_SMALL_DRIVE");
            if (drive.isEmpty()) QSKIP("no small drive (tests/engine/small_drive.sh makes one)");
            to = drive + "新文件夹\\";
            QVERIFY(QDir().mkpath(to));
#else
            if (!g_bPrivateMounts) QSKIP("no private mount namespace");
            const QByteArray dir = QFile::encodeName(to);
            QVERIFY(mount("tmpfs", dir.constData(), "tmpfs", 0, ("size=" + disk.toUtf8()).constData()) == 0);
#endif
        }
#ifndef _WIN32
        auto unmount = qScopeGuard([&] { umount2(QFile::encodeName(to).constData(), MNT_DETACH); });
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
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(run + "/data"));
        auto restoreData = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
        const QString data = UserDataFolder() + "/";  // Windows: the user's own, whatever the variable says
        QVERIFY(data.size() > 1);

        std::vector<std::shared_ptr<const lt::torrent_info>> torrents;
        {
            CDownloadEngine engine;
            FiveCompleteAndPaused(engine, from);
            if (QTest::currentTestFailed()) return;
            // The records of the five at rest.
            QVERIFY(SpinUntil([&] {
                return QDir(data).entryList({"*.resume"}).size() == 5 &&
                       QDir(data).entryList({"*.writing"}).isEmpty();
            }, 30000));
            torrents = A::Torrents(engine);
        }
        SMoveJournal journal{from, to, {}};
        for (const QString& name : kFiles) journal.files.push_back({name, StampOf(from + name)});
        QVERIFY(WriteFile(data + "move.journal", QByteArray::fromStdString(MakeMoveJournal(journal))));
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
        engine.SetTorrentResource(m_root.path() + "/%1.torrent");
        engine.ChooseSavePath();
        QVERIFY(SpinUntil([&] { return !modal.log.isEmpty(); }));
        const QString kept = endsThere ? to : from;
        const QString other = endsThere ? from : to;
        QCOMPARE(modal.log.value(0), "ask 上次下载保存路径“" + kept + "”，是否继续上次下载？");
        QVERIFY(!QFileInfo::exists(data + "move.journal"));
        for (int i = 0; i < kFiles.size(); ++i) {
            QVERIFY2(ReadFile(kept + kFiles[i]) == ReadFile(m_source + "/" + kFiles[i]), qPrintable(kFiles[i]));
            QVERIFY2(!QFileInfo::exists(other + kFiles[i]), qPrintable(other + kFiles[i]));
            const lt::torrent_info& ti = *torrents[std::size_t(i)];
            const auto record = ReadResumeRecord(
                ReadFile(data + QString::fromLatin1(QByteArray(ti.info_hashes().v1.data(), 20).toHex()) +
                         ".resume")
                    .toStdString());
            QVERIFY(record);
            QVERIFY2(ResumeRecordFits(*record, ti, kept.toStdString(), {StampOf(kept + kFiles[i])}, std::nullopt),
                     qPrintable(kFiles[i]));
        }
    }
};

ZQ3_TEST_MAIN_WITH_PRIVATE_MOUNTS(MoveDownloadTest)

#include "tst_move_download.moc"
