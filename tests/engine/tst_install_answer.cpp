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
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(UseTestLocale());
        const QString folder = QDir::toNativeSeparators(dir.path() + "/下载/");  // as the engine spells it
        QCOMPARE(WriteTinyPayload(folder), QString());
        QCOMPARE(WriteTinyMetainfo(dir.path()), QString());

        CDownloadEngine engine;
        engine.SetTorrentResource(dir.path() + "/%1.torrent");
        // Questions are only recorded here; the install question is answered below.
        QStringList asked;
        connect(&engine, &CDownloadEngine::questionNeeded, &engine,
                [&](CDownloadEngine::Question q, const QString& text) {
                    asked << QString::number(q) + " " + text;
                    if (q == CDownloadEngine::QUESTION_BROWSE_FOLDER) engine.AnswerFolderBrowser(folder);
                });
        QStringList opened;
        SetShellOpenHook([&](const QString& path, std::function<void(bool)> done) {
            opened << path;
            done(true);
        });
        auto unhook = qScopeGuard([] { SetShellOpenHook({}); });
        bool bLaunched = false;
        connect(&engine, &CDownloadEngine::installerLaunched, [&] { bLaunched = true; });

        engine.Start();
        const QString install = QString::number(CDownloadEngine::QUESTION_INSTALL) + " 下载已经完成，是否立即安装？";
        QVERIFY2(SpinUntil([&] { return asked.contains(install); }, 30000), qPrintable(asked.join('\n')));
        QCOMPARE(engine.DownloadState(), int(DS_COMPLETE));
        if (errorBehind) {
            A::ReportTorrentError(engine, lt::error_code(EIO, boost::system::generic_category()));
            QVERIFY(SpinUntil([&] { return asked.last().startsWith(QString::number(CDownloadEngine::QUESTION_TORRENT_ERROR)); }));
        }

        engine.AnswerInstall(true);
        Settle();
        QVERIFY(SpinUntil([&] { return bLaunched; }, 5000));
        QCOMPARE(opened, QStringList{folder + "ZQ3_Full_Setup.exe"});
        QCOMPARE(ReadFile("ZQ3Downloader.log"),
                 "====> Install command: \r\n" + QFile::encodeName(folder + "ZQ3_Full_Setup.exe") + "\r\n");
        QVERIFY(engine.IsInstalling());
    }

    // Yes with a damaged setup program: it is checked and fetched again, and the
    // question comes back only once that is done. A status the session sent just
    // before the check began still says finished; it must not bring the question
    // back while the file is still the damaged one (here no peer can repair it).
    void damagedSetupIsNotOfferedBeforeItsCheck() {
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(UseTestLocale());
        const QString folder = QDir::toNativeSeparators(dir.path() + "/下载/");
        QCOMPARE(WriteTinyPayload(folder), QString());
        QCOMPARE(WriteTinyMetainfo(dir.path()), QString());

        CDownloadEngine engine;
        engine.SetTorrentResource(dir.path() + "/%1.torrent");
        QStringList asked;
        connect(&engine, &CDownloadEngine::questionNeeded, &engine,
                [&](CDownloadEngine::Question q, const QString& text) {
                    asked << QString::number(q) + " " + text;
                    if (q == CDownloadEngine::QUESTION_BROWSE_FOLDER) engine.AnswerFolderBrowser(folder);
                });
        QStringList opened;
        SetShellOpenHook([&](const QString& path, std::function<void(bool)> done) {
            opened << path;
            done(true);
        });
        auto unhook = qScopeGuard([] { SetShellOpenHook({}); });

        engine.Start();
        const QString install = QString::number(CDownloadEngine::QUESTION_INSTALL) + " 下载已经完成，是否立即安装？";
        QVERIFY2(SpinUntil([&] { return asked.contains(install); }, 30000), qPrintable(asked.join('\n')));

        const QString setup = folder + "ZQ3_Full_Setup.exe";
        QByteArray bytes = ReadFile(setup);
        QVERIFY(!bytes.isEmpty());
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        {
            QFile f(setup);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), qint64(bytes.size()));
        }
        // The poll's answer comes after the answer to the question.
        A::PollStatus(engine);
        engine.AnswerInstall(true);
        const QString refused = QString::number(CDownloadEngine::QUESTION_NOTICE) +
                                " 安装程序校验失败，正在重新下载，完成后将再次提示安装。";
        QVERIFY2(SpinUntil([&] { return asked.contains(refused); }, 5000), qPrintable(asked.join('\n')));
        QVERIFY(!SpinUntil([&] { return asked.count(install) > 1; }, 3000));
        QCOMPARE(asked.count(install), 1);
        QVERIFY(opened.isEmpty());
        QCOMPARE(engine.DownloadState(), int(DS_DOWNLOADING));
    }
};

QTEST_GUILESS_MAIN(InstallAnswerTest)
#include "tst_install_answer.moc"
