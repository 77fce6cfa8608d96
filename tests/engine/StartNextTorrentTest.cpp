// Adding the payload torrents to a real session, one after another.
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/DownloadEngine.h"
#include "engine/PayloadTable.h"
#include "tests/engine/EngineTestAccess.h"

using A = CEngineTestAccess;

class StartNextTorrentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addsEachTorrentPausedAutoManagedWithItsLimits();
};

void StartNextTorrentTest::addsEachTorrentPausedAutoManagedWithItsLimits() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    CDownloadEngine engine;
    QuestionRecorder modal(engine);
    QVERIFY(A::LoadTorrents(engine));
    // A paused session keeps the queue manager from resuming the auto-managed
    // torrents while the test looks at them.
    A::Session(engine).pause();
    A::SetSavePath(engine, tmp.path() + QStringLiteral("/游戏 下载/"));
    QVERIFY(QDir().mkpath(engine.SavePath()));  // as the confirmed folder is
    const std::string strSaveUtf8 = engine.SavePath().toUtf8().toStdString();

    QVERIFY(!engine.ActiveTorrentHandle().is_valid());
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(A::NextTorrent(engine), i);
        A::StartNextTorrent(engine);
        QCOMPARE(A::NextTorrent(engine), i + 1);
        QCOMPARE(A::ActiveTorrent(engine), A::Torrents(engine)[i]);
        // The handle arrives with the library's answer.
        const lt::torrent_handle before = engine.ActiveTorrentHandle();
        QVERIFY(SpinUntil([&] { return !A::AddPending(engine); }));

        const lt::torrent_handle h = engine.ActiveTorrentHandle();
        QVERIFY(h.is_valid());
        QVERIFY(h != before);
        const lt::torrent_status st = h.status(lt::torrent_handle::query_name |
                                               lt::torrent_handle::query_save_path);
        QCOMPARE(st.name, std::string(kPayloadTable[i].pszName));
        QCOMPARE(st.save_path, strSaveUtf8);
        QVERIFY(st.flags & lt::torrent_flags::auto_managed);
        // Each is started as soon as it is there (the paused session holds it).
        QVERIFY(!(st.flags & lt::torrent_flags::paused));
        QCOMPARE(h.max_connections(), 200);
        // Unlimited unchoke slots: the library reports "no limit" as -1 or its ceiling.
        QVERIFY2(h.max_uploads() == -1 || h.max_uploads() >= (1 << 24) - 1,
                 qPrintable(QString::number(h.max_uploads())));
        QVERIFY2(h.download_limit() <= 0, qPrintable(QString::number(h.download_limit())));
    }
    QCOMPARE(A::Session(engine).get_torrents().size(), std::size_t(5));

    // Past the fifth nothing more is added and the active torrent stays the last one.
    const lt::torrent_handle last = engine.ActiveTorrentHandle();
    A::StartNextTorrent(engine);
    QVERIFY(!A::AddPending(engine));
    QCOMPARE(A::NextTorrent(engine), 5);
    QVERIFY(engine.ActiveTorrentHandle() == last);
    QCOMPARE(A::Session(engine).get_torrents().size(), std::size_t(5));
    Settle();
    QVERIFY(modal.log.isEmpty());
}

QTEST_MAIN(StartNextTorrentTest)
#include "StartNextTorrentTest.moc"
