// Yes to the install question launches the setup program, also when another
// question was asked while it was open (the window shows one box at a time, so
// the next one is waiting when the answer comes), and in a folder that the ANSI
// code page cannot spell; the setup program is held against changes from its
// check until the desktop has started it. The download is real: five complete
// files in the folder, checked by the session, their resume records written.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <clocale>

#include "engine/DownloadEngine.h"
#include "engine/ResumeRecord.h"
#include "platform/Shell.h"
#include "platform/UserFolders.h"
#include "tests/TestFiles.h"
#include "tests/engine/EngineTestAccess.h"
#include "tests/engine/TinyDeployment.h"
#include "tests/TestLocale.h"

using A = CEngineTestAccess;

const QString kInstall = QString::number(CDownloadEngine::QUESTION_INSTALL) + " 下载已经完成，是否立即安装？";

// The user's data folder (the resume records) inside the test's folder while
// it exists.
struct CDataHome {
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    explicit CDataHome(const QString& strFolder) { qputenv("XDG_DATA_HOME", strFolder.toUtf8()); }
    ~CDataHome() { qputenv("XDG_DATA_HOME", before); }
};

// Whether another program could change the file now: open it for writing, or
// remove it (it is put back).
bool Changeable(const QString& path) {
    QFile f(path);
    if (f.open(QIODevice::ReadWrite)) return true;
    const QString aside = path + ".aside";
    return QFile::rename(path, aside) && QFile::rename(aside, path);
}

// The tiny payload complete in a folder (its name one of the row's), an engine
// for it with its data folder beside it, its questions only recorded (the folder
// browser answered with the folder), and the desktop's opening of files
// recorded and reported as started.
struct CompleteTinyDownload {
    QTemporaryDir dir;
    const QString name;
    const QString folder = QDir::toNativeSeparators(dir.path() + "/" + name + "/");  // as the engine spells it
    const QString setup = folder + "ZQ3_Full_Setup.exe";
    const CDataHome dataHome{dir.path() + "/" + name + "-data"};
    CDownloadEngine engine;
    QStringList asked;
    QStringList opened;
    bool bLaunched = false;
    bool bChangeableAtLaunch = true;

    explicit CompleteTinyDownload(const QString& strName = QStringLiteral("下载")) : name(strName) {
        QObject::connect(&engine, &CDownloadEngine::questionNeeded, &engine,
                         [this](CDownloadEngine::Question q, const QString& text) {
                             asked << QString::number(q) + " " + text;
                             if (q == CDownloadEngine::QUESTION_BROWSE_FOLDER) engine.AnswerFolderBrowser(folder);
                         });
        QObject::connect(&engine, &CDownloadEngine::installerLaunched, [this] { bLaunched = true; });
        SetShellOpenHook([this](const QString& path, std::function<void(bool)> done) {
            opened << path;
            bChangeableAtLaunch = Changeable(path);
            done(true);
        });
    }
    ~CompleteTinyDownload() { SetShellOpenHook({}); }

    // Start, the session's check of the files, and the install question.
    bool RunToInstallQuestion() {
        if (!QDir::setCurrent(dir.path()) || !UseTestLocale() || !WriteTinyPayload(folder).isEmpty() ||
            !WriteTinyMetainfo(dir.path()).isEmpty())
            return false;
        engine.SetTorrentResource(dir.path() + "/%1.torrent");
        engine.Start();
        return SpinUntil([&] { return asked.contains(kInstall); }, 30000);
    }
};

class InstallAnswerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void yesLaunches_data() {
        QTest::addColumn<QString>("name");      // the folder's name
        QTest::addColumn<bool>("errorBehind");  // an error question was asked meanwhile
        QTest::newRow("nothing else asked") << "下载" << false;
        QTest::newRow("an error question waits behind it") << "下载" << true;
        QTest::newRow("a folder outside the ANSI code page") << "한국" << false;
    }
    void yesLaunches() {
        QFETCH(QString, name);
        QFETCH(bool, errorBehind);
        CompleteTinyDownload d(name);
        QVERIFY2(d.RunToInstallQuestion(), qPrintable(d.asked.join('\n')));
        QCOMPARE(d.engine.DownloadState(), int(DS_COMPLETE));
        // The five at rest have their records, which fit the files as they are.
        const QString data = UserDataFolder() + "/";
        QVERIFY(data.size() > 1);
        QVERIFY2(SpinUntil([&] {
                     return QDir(data).entryList({"*.resume"}).size() == 5 &&
                            QDir(data).entryList({"*.writing"}).isEmpty();
                 }, 30000),
                 qPrintable(QDir(data).entryList().join(' ')));
        for (const auto& ti : A::Torrents(d.engine)) {
            const QString hex = QString::fromLatin1(QByteArray(ti->info_hashes().v1.data(), 20).toHex());
            const auto record = ReadResumeRecord(ReadFile(data + hex + ".resume").toStdString());
            QVERIFY(record);
            const QString file = d.folder + QString::fromStdString(ti->name());
            QVERIFY2(ResumeRecordFits(*record, *ti, d.folder.toStdString(), {StampOf(file)},
                                      std::nullopt),
                     qPrintable(file));
        }
        if (errorBehind) {
            A::ReportTorrentError(d.engine, lt::error_code(EIO, boost::system::generic_category()));
            QVERIFY(SpinUntil([&] { return d.asked.last().startsWith(QString::number(CDownloadEngine::QUESTION_TORRENT_ERROR)); }));
        }

        d.engine.AnswerInstall(true);
        Settle();
        QVERIFY(SpinUntil([&] { return d.bLaunched; }, 5000));
        QCOMPARE(d.opened, QStringList{d.setup});
        QCOMPARE(ReadFile("ZQ3Downloader.log"),
                 "====> Install command: \r\n" + QFile::encodeName(d.setup) + "\r\n");
        QVERIFY(d.engine.IsInstalling());
        // Held until the desktop had it (Linux has no way to forbid changes),
        // and let go of once it had.
#ifdef _WIN32
        QVERIFY(!d.bChangeableAtLaunch);
#endif
        QVERIFY(Changeable(d.setup));
        QCOMPARE(ReadFile(d.setup).size(), qint64(A::Torrents(d.engine).back()->total_size()));
    }

    // Yes with a damaged setup program: it is checked and fetched again, and the
    // question comes back only once that is done. A status the session sent just
    // before the check began still says finished; it must not bring the question
    // back while the file is still the damaged one (here no peer can repair it).
    void damagedSetupIsNotOfferedBeforeItsCheck() {
        CompleteTinyDownload d;
        QVERIFY2(d.RunToInstallQuestion(), qPrintable(d.asked.join('\n')));
        QByteArray bytes = ReadFile(d.setup);
        QVERIFY(!bytes.isEmpty());
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        {
            QFile f(d.setup);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), qint64(bytes.size()));
        }
        // The poll's answer comes after the answer to the question.
        A::PollStatus(d.engine);
        d.engine.AnswerInstall(true);
        const QString refused = QString::number(CDownloadEngine::QUESTION_NOTICE) +
                                " 安装程序校验失败，正在重新下载，完成后将再次提示安装。";
        QVERIFY2(SpinUntil([&] { return d.asked.contains(refused); }, 5000), qPrintable(d.asked.join('\n')));
        QVERIFY(!SpinUntil([&] { return d.asked.count(kInstall) > 1; }, 3000));
        QVERIFY(d.opened.isEmpty());
        QCOMPARE(d.engine.DownloadState(), int(DS_DOWNLOADING));
    }
};

QTEST_GUILESS_MAIN(InstallAnswerTest)
#include "tst_install_answer.moc"
