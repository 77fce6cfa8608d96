// Yes to the install question launches the setup program, also when another
// question was asked while it was open (the window shows one box at a time, so
// the next one is waiting when the answer comes). The download is real: five
// complete files in the folder, checked by the session.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <clocale>

#include "engine/DownloadEngine.h"
#include "platform/Shell.h"
#include "tests/TestFiles.h"
#include "tests/engine/EngineTestAccess.h"
#include "tests/engine/TinyDeployment.h"
#include "tests/TestLocale.h"

using A = CEngineTestAccess;

const QString kInstall = QString::number(CDownloadEngine::QUESTION_INSTALL) + " 下载已经完成，是否立即安装？";

// The tiny payload complete in a folder, an engine for it, its questions only
// recorded (the folder browser answered with the folder), and the desktop's
// opening of files recorded and reported as started.
struct CompleteTinyDownload {
    QTemporaryDir dir;
    const QString folder = QDir::toNativeSeparators(dir.path() + "/下载/");  // as the engine spells it
    const QString setup = folder + "ZQ3_Full_Setup.exe";
    CDownloadEngine engine;
    QStringList asked;
    QStringList opened;
    bool bLaunched = false;

    CompleteTinyDownload() {
        QObject::connect(&engine, &CDownloadEngine::questionNeeded, &engine,
                         [this](CDownloadEngine::Question q, const QString& text) {
                             asked << QString::number(q) + " " + text;
                             if (q == CDownloadEngine::QUESTION_BROWSE_FOLDER) engine.AnswerFolderBrowser(folder);
                         });
        QObject::connect(&engine, &CDownloadEngine::installerLaunched, [this] { bLaunched = true; });
        SetShellOpenHook([this](const QString& path, std::function<void(bool)> done) {
            opened << path;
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
        QTest::addColumn<bool>("errorBehind");  // an error question was asked meanwhile
        QTest::newRow("nothing else asked") << false;
        QTest::newRow("an error question waits behind it") << true;
    }
    void yesLaunches() {
        QFETCH(bool, errorBehind);
        CompleteTinyDownload d;
        QVERIFY2(d.RunToInstallQuestion(), qPrintable(d.asked.join('\n')));
        QCOMPARE(d.engine.DownloadState(), int(DS_COMPLETE));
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
