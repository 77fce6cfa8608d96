// Start sends the start notification first and adds the first torrent once that
// request has ended: here the publisher's server accepts the connection and never
// answers, so the bound (10 s) ends it. Meanwhile the event loop turns and more
// Start clicks are ignored.
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>

#include "engine/DownloadEngine.h"
#include "engine/PageNotifications.h"
#include "tests/engine/EngineTestAccess.h"
#include "tests/engine/LoopbackWaits.h"
#include "tests/engine/TinyDeployment.h"
#include "tests/TestLocale.h"

class StartRequestTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstTorrentWaitsForTheStartRequest() {
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(UseTestLocale());
        QCOMPARE(WriteTinyMetainfo(dir.path()), QString());
        // The publisher's server: connections complete, no answer ever comes.
        const auto server = ListenWithoutAnswering(8080);
        QVERIFY(server);

        CDownloadEngine engine;
        engine.SetTorrentResource(dir.path() + "/%1.torrent");
        QuestionRecorder modal(engine);
        modal.strBrowseFolder = dir.path() + "/下载";
        QStringList tips;
        connect(&engine, &CDownloadEngine::tipTextChanged, [&](const QString& s) { tips << s; });
        int nTicks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++nTicks; });
        ticker.start(100);

        QElapsedTimer t;
        t.start();
        engine.Start();
        QTest::qWait(2000);
        QCOMPARE(modal.log.size(), 1);  // the folder browser only
        QVERIFY(tips.isEmpty());
        QVERIFY(!engine.ActiveTorrentHandle().is_valid());
        QCOMPARE(engine.DownloadState(), int(DS_IDLE));
        QVERIFY2(nTicks >= 15, qPrintable(QString::number(nTicks)));  // the loop keeps turning
        engine.Start();  // ignored while the request is under way
        engine.ChooseSavePath();
        Settle();
        QCOMPARE(modal.log.size(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(tips.contains(QStringLiteral("启动成功")), 15000);
        QVERIFY2(t.elapsed() >= kOpenUrlTimeoutMs - 500, qPrintable(QString::number(t.elapsed())));
        QVERIFY(SpinUntil([&] { return engine.ActiveTorrentHandle().is_valid(); }));
        QCOMPARE(engine.DownloadState(), int(DS_DOWNLOADING));
        QCOMPARE(tips.count(QStringLiteral("启动成功")), 1);
    }
};

QTEST_GUILESS_MAIN(StartRequestTest)
#include "tst_start_request.moc"
