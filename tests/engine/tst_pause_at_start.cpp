// A pause that comes while the next torrent is being added: the torrent joins a
// paused session, where it reports itself checking and stays so. Start must
// still continue the download (a quick second click on Start does this).
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>

#include "engine/DownloadEngine.h"
#include "tests/engine/EngineTestAccess.h"
#include "tests/engine/TinyDeployment.h"
#include "tests/TestLocale.h"

class PauseAtStartTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startContinuesATorrentAddedWhilePaused_data() {
        QTest::addColumn<bool>("dataPresent");  // the folder already holds the files
        QTest::newRow("empty folder") << false;
        QTest::newRow("files to check") << true;
    }
    void startContinuesATorrentAddedWhilePaused() {
        QFETCH(bool, dataPresent);
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(UseTestLocale());
        const QString folder = dir.path() + "/下载/";
        QVERIFY(QDir().mkpath(folder));
        if (dataPresent)
            QCOMPARE(WriteTinyPayload(folder), QString());
        QCOMPARE(WriteTinyMetainfo(dir.path()), QString());

        CDownloadEngine engine;
        engine.SetTorrentResource(dir.path() + "/%1.torrent");
        QStringList asked;
        connect(&engine, &CDownloadEngine::questionNeeded, &engine,
                [&](CDownloadEngine::Question q, const QString& text) {
                    asked << text;
                    if (q == CDownloadEngine::QUESTION_BROWSE_FOLDER) engine.AnswerFolderBrowser(folder);
                });

        engine.Start();
        // The start notification has ended (nothing listens here) and the first
        // torrent is on its way into the session: the second click pauses.
        QVERIFY(SpinUntil([&] { return engine.DownloadState() == DS_DOWNLOADING; }, 15000));
        engine.Start();
        QVERIFY(engine.IsPaused());
        QTest::qWait(3000);  // the torrent reports its state while paused

        engine.Start();
        QVERIFY2(!engine.IsPaused(), qPrintable(QString::number(engine.DownloadState())));
        if (dataPresent) {
            QVERIFY2(SpinUntil([&] { return engine.DownloadState() == DS_COMPLETE; }, 30000),
                     qPrintable(asked.join('\n')));
        } else {
            // Nobody serves the files: the download runs on, and Start pauses it again.
            QVERIFY(SpinUntil([&] { return engine.DownloadState() == DS_DOWNLOADING; }, 10000));
            engine.Start();
            QVERIFY(engine.IsPaused());
        }
    }
};

QTEST_GUILESS_MAIN(PauseAtStartTest)
#include "tst_pause_at_start.moc"
